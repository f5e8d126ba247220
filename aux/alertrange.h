// Alert ranges in the threshold syntax that monitoring plugins share: "10" (outside 0..10),
// "10:" (below 10), "~:10" (above 10), "5:10" (outside 5..10), "@5:10" (inside 5..10), with
// decimal bounds that may be negative.
#ifndef AUX_ALERTRANGE_H
#define AUX_ALERTRANGE_H

#include <string>

struct alertRange {
  double low = 0;
  double high = 0;
  bool lowUnbounded = false;   // "~:"
  bool highUnbounded = false;  // "N:"
  bool inside = false;         // '@': alert inside the bounds instead of outside
};

// Reads a whole range text into *range; false, leaving *range as it was, for anything
// else: an empty text, a missing or malformed bound ("+1", "1e3", ".5", "1."), a lower
// bound above the upper one, or anything after the range.
bool readAlertRange(const std::string &text, alertRange *range);

// Whether value calls for the alert the range stands for.
bool inAlert(const alertRange &range, double value);

#endif
