// Readable names for table tests: a case's `name` with every character that a test name may not
// hold turned into '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <class TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}
