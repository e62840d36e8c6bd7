// Files between two copies of the connection controller in processes of their own, over a real
// velmira-signal and real WebRTC peers: the copies greet each other on the extension channel, the
// host confirms each file with its SHA-256, a cancelled file leaves nothing on the host, one file
// goes at a time, and input made while a file goes out never splits it (checked against a host
// of the older rule, which drops a file at any other message between its chunks).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "session_copies.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

constexpr size_t kBig = size_t(64) << 20;

class FileTransferProcessTest : public CopiesTest {
 protected:
  // A host with the access code and a viewer connected to it in control mode.
  void Connect(std::vector<std::string> host_args = {}) {
    host_args.insert(host_args.end(), {"--host-code", kCode});
    host_ = Copy(kHostID, host_args);
    viewer_ = Copy(kViewerID);
    viewer_->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
    ASSERT_TRUE(viewer_->WaitFor("ui input on", 30s)) << Dump(*viewer_) << Dump(*host_);
    ASSERT_TRUE(viewer_->WaitFor("picture ", 15s)) << Dump(*viewer_);
  }

  // `n` bytes that differ along the whole file, written as `name` in the test's folder.
  std::string WriteFile(const std::string& name, size_t n) {
    return WriteVariedFile(files_.File(name), n);
  }

  testsupport::TempDir files_;
  std::unique_ptr<SessionDriver> host_, viewer_;
};

TEST_F(FileTransferProcessTest, CopiesGreetAndTheHostConfirmsTheFileWithItsDigest) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::string hello = "расширения: собеседник поддерживает v1: \"file-confirm\"";
  EXPECT_TRUE(host_->WaitForLog(hello, 10s)) << Dump(*host_);
  EXPECT_TRUE(viewer_->WaitForLog(hello, 10s)) << Dump(*viewer_);

  std::string bytes = WriteFile("данные.bin", 5 << 20);
  viewer_->Send("file данные.bin " + files_.File("данные.bin"));
  ASSERT_TRUE(viewer_->WaitFor("file saved", 60s)) << Dump(*viewer_) << Dump(*host_);
  EXPECT_EQ(viewer_->Count("file saved данные.bin"), 1u) << Dump(*viewer_);
  EXPECT_EQ(viewer_->Count("file progress"), 1u);
  EXPECT_EQ(base::ReadFile(host_->home() + "/Downloads/данные.bin").value_or("missing"), bytes);

  // The same name again is saved under a time-stamped name, and the viewer is told that name.
  viewer_->Send("file данные.bin " + files_.File("данные.bin"));
  ASSERT_TRUE(viewer_->WaitFor("file saved", 60s, 2)) << Dump(*viewer_);
  std::string second;
  for (const auto& l : viewer_->Lines()) {
    if (l.rfind("file saved ", 0) == 0) second = l.substr(11);
  }
  EXPECT_NE(second, "данные.bin");
  EXPECT_EQ(second.rfind("данные_", 0), 0u) << second;
  EXPECT_EQ(base::ReadFile(host_->home() + "/Downloads/" + second).value_or("missing"), bytes);
}

TEST_F(FileTransferProcessTest, ACancelledBigFileLeavesNothingOnTheHost) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  WriteFile("big.bin", kBig);
  viewer_->Send("file big.bin " + files_.File("big.bin"));
  ASSERT_TRUE(viewer_->WaitFor("file progress", 30s)) << Dump(*viewer_);
  viewer_->Send("cancel-file");
  ASSERT_TRUE(viewer_->WaitFor("file error", 30s)) << Dump(*viewer_);
  EXPECT_EQ(viewer_->Count("file error отправка файла отменена"), 1u) << Dump(*viewer_);
  ASSERT_TRUE(host_->WaitForLog("(отменено отправителем)", 10s)) << Dump(*host_);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(base::Exists(host_->home() + "/Downloads/big.bin")) << Dump(*host_);
  EXPECT_EQ(host_->LogCount("filexfer: сохранено"), 0u);

  // The connection goes on: the next file arrives.
  std::string small = WriteFile("small.bin", 1000);
  viewer_->Send("file small.bin " + files_.File("small.bin"));
  ASSERT_TRUE(viewer_->WaitFor("file saved small.bin", 30s)) << Dump(*viewer_);
}

TEST_F(FileTransferProcessTest, InputDuringABigFileNeverSplitsItAndASecondFileIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--old-file-rule"}));
  std::string bytes = WriteFile("big.bin", kBig);
  viewer_->Send("file big.bin " + files_.File("big.bin"));
  ASSERT_TRUE(viewer_->WaitFor("file progress", 30s)) << Dump(*viewer_);
  viewer_->Send("file other.bin " + files_.File("big.bin"));
  // The pointer moves across the picture and clicks while the file goes out.
  int moves = 0;
  for (; moves < 200 && viewer_->Count("file saved") + viewer_->Count("file error") < 2; ++moves) {
    viewer_->Send(R"(input {"t":"mm","x":0.)" + std::to_string(10 + moves % 80) +
                  R"(,"y":0.5})");
    if (moves == 20) viewer_->Send(R"(input {"t":"md","x":0.25,"y":0.5,"b":0})");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(viewer_->WaitFor("file saved", 120s)) << Dump(*viewer_) << Dump(*host_);
  EXPECT_EQ(viewer_->Count("file saved big.bin"), 1u);
  EXPECT_EQ(viewer_->Count(
                "file error файл уже отправляется — дождитесь окончания или отмените его"),
            1u)
      << Dump(*viewer_);
  EXPECT_EQ(host_->LogCount("ожидались FL1-чанки"), 0u) << Dump(*host_);
  auto landed = base::ReadFile(host_->home() + "/Downloads/big.bin");
  ASSERT_TRUE(landed) << Dump(*host_);
  EXPECT_TRUE(*landed == bytes);
  // The click held back during the file reached the host after it.
  EXPECT_TRUE(host_->WaitFor("injected mouse 0x0002", 10s, 1)) << Dump(*host_);
  EXPECT_GT(host_->Count("injected move"), 0u);
}

}  // namespace
