// A fresh folder for one files test, under the system temporary folder; removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/paths.h"

namespace base {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // dir()/name (name may hold "/").
  std::string At(const std::string& name) const { return JoinPath(dir_, name); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace base
