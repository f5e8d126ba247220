// Threshold range texts (500, 10%, 100:500, @10%, ~:300) turned into the two
// exclusive bounds a measured value is compared with.
#ifndef RANGE_H
#define RANGE_H

#include <exception>
#include <string>

// A value v is inside the range exactly when min < v < max.
struct thresholdRange {
  int min;
  int max;
};

class rangeException : public std::exception {
 public:
  explicit rangeException(std::string message);
  ~rangeException() noexcept override;
  const char *what() const noexcept override;

 private:
  std::string message;
};

// A single value (500, 10%) and the tilde form (~:300) have the lower bound -1,
// so 0 lies inside them. Percentage bounds are taken of total. Throws
// rangeException for a malformed or unsatisfiable text or a bound beyond the int
// range; lets the integerConversionException of a bound that is not a number pass.
thresholdRange parseRange(const char *text, int total);

#endif
