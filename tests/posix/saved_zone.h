// A test that sets TZ in its own process: TZ as it was, and the C
// library's rules from it, are put back after every test.
#pragma once
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace runlatch_test {

class SavedZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    had_zone_ = zone != nullptr;
    if (had_zone_) saved_zone_ = zone;
  }
  void TearDown() override {
    if (had_zone_) {
      ::setenv("TZ", saved_zone_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_zone_ = false;
  std::string saved_zone_;
};

}  // namespace runlatch_test
