/* Start-up reference: a static program that prints one line. */
#include <unistd.h>

int main(void) {
  static const char line[] = "hello v1.0\n";
  return write(1, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1;
}
