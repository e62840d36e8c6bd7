// The viewer's side of an outbound connection with stand-in peers whose channels the test feeds:
// pictures of an attempt that is no longer the current one are dropped unread, and a host that
// sends faster than the pictures are put together is cut off at the inbox's bound.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "p2p/chunk_send.h"
#include "session/session_test_support.h"

namespace session {
namespace {

using testsupport::FakeDataChannel;

class OutboundAttemptTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Online();
  }

  // Starts an attempt to `remote`; the channel of the peer it made, once the offer is out.
  std::shared_ptr<FakeDataChannel> Attempt(const std::string& remote) {
    const size_t made = Made().size();
    Session().connectOutbound(remote, nullptr, "", false);
    // Made(i) lets the session queue run the attempt up to its offer.
    auto peer = Made(made);
    return peer ? peer->Channel() : nullptr;
  }

  // The "JP1" messages of one picture of 2000 bytes.
  static std::vector<std::string> Picture(char fill) {
    FakeDataChannel tx;
    EXPECT_TRUE(p2p::SendJPEGOverDC(&tx, std::string(2000, fill)));
    return tx.Sent();
  }
  static void Deliver(FakeDataChannel& dc, const std::vector<std::string>& messages) {
    for (const std::string& m : messages) dc.Deliver(m);
  }

  // Pictures the view was offered, once everything delivered so far has been handled.
  size_t PicturesShown() {
    Session().picturesQueue().Drain();
    ui_.RunOnUi([] {});
    return ui_.Pictures();
  }
};

TEST_F(OutboundAttemptTest, PicturesOfAnAttemptThatIsNoLongerCurrentAreDropped) {
  auto first = Attempt("200000001");
  ASSERT_TRUE(first);
  Deliver(*first, Picture('a'));
  ASSERT_EQ(PicturesShown(), 1u);

  // Replaced by an attempt to another number, then by a second one to that same number, then
  // ended: each time only the current attempt's pictures reach the view.
  auto second = Attempt("200000002");
  ASSERT_TRUE(second);
  Deliver(*first, Picture('b'));
  EXPECT_EQ(PicturesShown(), 1u);
  Deliver(*second, Picture('c'));
  EXPECT_EQ(PicturesShown(), 2u);

  auto third = Attempt("200000002");
  ASSERT_TRUE(third);
  Deliver(*second, Picture('d'));
  EXPECT_EQ(PicturesShown(), 2u);
  Deliver(*third, Picture('e'));
  EXPECT_EQ(PicturesShown(), 3u);
  EXPECT_EQ(ui_.LastPicture(), std::string(2000, 'e'));

  // "Отключиться" reaches the attempt that replaced one to the same number.
  Session().DisconnectOutbound();
  Session().events().Drain();
  EXPECT_EQ(Made()[2]->Closes(), 1);
  EXPECT_TRUE(WaitForStatus("Отключаемся от 200 000 002…"));
  Deliver(*third, Picture('f'));
  EXPECT_EQ(PicturesShown(), 3u);

  // An incoming connection from the number being viewed replaces the outbound one.
  auto fourth = Attempt("200000003");
  ASSERT_TRUE(fourth);
  Deliver(*fourth, Picture('g'));
  EXPECT_EQ(PicturesShown(), 4u);
  AddPeer("200000003");
  Settle();
  Deliver(*fourth, Picture('h'));
  EXPECT_EQ(PicturesShown(), 4u);
}

TEST_F(OutboundAttemptTest, AHostThatOverrunsThePicturesQueueIsCutOffOnce) {
  auto dc = Attempt("200000001");
  ASSERT_TRUE(dc);
  auto peer = Made().back();
  // The pictures queue held up, as by decoding far slower than the host sends.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Session().picturesQueue().Post([released] { released.wait(); });
  struct Always {
    std::promise<void>& p;
    bool done = false;
    ~Always() {
      if (!done) p.set_value();
    }
  } release_at_end{release};

  const std::string cut =
      "pictures-in: очередь сообщений от 200000001 больше 16 МиБ — соединение закрыто";
  const std::string mib(1 << 20, 'x');
  for (int i = 0; i < 15; ++i) dc->Deliver(mib);
  EXPECT_EQ(log_.Count(cut), 0u);
  dc->Deliver(mib);
  dc->Deliver(mib);
  EXPECT_EQ(log_.Count(cut), 1u);
  Session().events().Drain();
  EXPECT_EQ(peer->Closes(), 1);
  EXPECT_EQ(Session().peerFor("200000001"), nullptr);

  release_at_end.done = true;
  release.set_value();
  EXPECT_EQ(PicturesShown(), 0u);
  EXPECT_EQ(log_.Count(cut), 1u);
}

}  // namespace
}  // namespace session
