// The device types vintrel hands smartctl's -d, given on its command line or listed by
// smartctl's own scan.
#ifndef VINTREL_DEVICETYPE_H
#define VINTREL_DEVICETYPE_H

#include <string>

// True for 1 to 64 bytes of lower-case letters and digits in groups joined by ',', '+',
// '/' or '-': every type smartctl knows ("sat", "sat+megaraid,3", "areca,2/1",
// "usbjmicron,p,0"), and nothing smartctl could read as an option or a second argument.
bool isDeviceType(const std::string &type);

#endif
