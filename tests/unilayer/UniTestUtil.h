// Shared fixture of the movie and universal layer tests: a temp folder, a
// clean error state and memory table around every test, and small pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "tests/common/Caught.h"

namespace ts::test {

// A w x h picture whose pixel bytes depend on position and seed.
inline void MakeImg(Qimg& img, int32_t w, int32_t h, int32_t bits, int32_t seed) {
  ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.MakeImg.img"), 0);
  for (int32_t i = 0; i < img.size; ++i) img.data[i] = uint8_t(i * 7 + seed * 31 + (i / 5));
  for (int32_t i = 0; i < 768; ++i) img.palette[i] = uint8_t(i + seed);
}

class UniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetAll();
    MemFreeAbove(0);
    char tmpl[] = "/tmp/tsunilayer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override {
    EXPECT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(MemHandleCount(), 0) << "tracked blocks left: " << (MemHandleCount() ? MemHandleInfo(0) : "");
    MemFreeAbove(0);
    ErrResetAll();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string dir_;
};

}  // namespace ts::test
