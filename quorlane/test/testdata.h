// The files of quorlane/test/data, as the unit tests read them.
#ifndef TESTDATA_H
#define TESTDATA_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at path within quorlane/test/data.
inline std::string testData(const std::string &path) {
  std::ifstream file(std::string(TEST_DATA_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

#endif
