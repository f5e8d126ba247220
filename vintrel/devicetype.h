// The device types vintrel hands smartctl's -d, given on its command line or listed by
// smartctl's own scan.
#ifndef VINTREL_DEVICETYPE_H
#define VINTREL_DEVICETYPE_H

#include <string>

// True for 1 to 64 bytes of lower-case letters and digits in groups joined by ',', '+',
// '/' or '-': every type smartctl knows ("sat", "sat+megaraid,3", "areca,2/1",
// "usbjmicron,p,0"), and nothing smartctl could read as an option or a second argument.
bool isDeviceType(const std::string &type);

// True for a type that isDeviceType takes and whose every part between '+' is one
// through which smartctl -A only reads: what a caller without root's rights may have a
// root smartctl use. Types that reach the disks by writing ("jmb39x", "jms56x",
// "intelliprop"), anything with "force", and "test" are not among them.
bool isReadOnlyDeviceType(const std::string &type);

#endif
