// Notices reach a listener on 127.0.0.1; a listener that fails them is
// tried a few times and logged once.
#include <QJsonDocument>
#include <QTcpServer>

#include "RemoteFixture.h"
#include "remote/Notifier.h"

namespace {

// Takes whole POSTs and answers each with `status`.
class TListener {
public:
  QTcpServer Server;
  std::vector<QByteArray> Bodies;
  int Status = 200;
  TListener() {
    Server.listen(QHostAddress::LocalHost);
    QObject::connect(&Server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = Server.nextPendingConnection()) {
        auto got = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, got] {
          *got += s->readAll();
          THttpHead head;
          if (ScreenRequest(*got, head) != 0) return;
          Bodies.push_back(got->mid(head.HeadSize));
          s->write("HTTP/1.1 " + QByteArray::number(Status) +
                   " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Server.serverPort()) + "/hook"; }
};

TEST_F(RemoteTest, NoticesOfARunsEndAndAQuestionReachTheListener) {
  TListener listener;
  TNotifier notifier({listener.Url()}, 0);
  TRunEvent e;
  e.Kind = TRunEventKind::DipStarted;  // tells nobody
  SendRunEvent(e);
  e.Kind = TRunEventKind::RunEnded, e.Task = "Coat", e.End = "stopped", e.Text = "2 of 4 dips";
  SendRunEvent(e);  // returns before the listener has even taken the connection
  EXPECT_TRUE(listener.Bodies.empty());
  e.Kind = TRunEventKind::QuestionAsked, e.Text = "Emergency stop active. Stop the task?";
  SendRunEvent(e);
  ASSERT_TRUE(Until([&] { return listener.Bodies.size() == 2; }));
  std::string texts;  // two connections: either may come first
  for (const QByteArray &b : listener.Bodies)
    texts += QJsonDocument::fromJson(b)["text"].toString().toStdString() + "\n";
  EXPECT_NE(texts.find(": task \"Coat\" ended: stopped. 2 of 4 dips\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find(" waits for the operator: Emergency stop active. Stop the task?\n"),
            std::string::npos);
  EXPECT_TRUE(H.Report.Lines.empty());
  TNotifier tester({listener.Url()}, 0);  // the dialog's "Send a test notice"
  tester.Test();
  SendRunEvent(e);  // a tester tells nothing else
  Until([&] { return tester.Ended() == 1 && notifier.Ended() == 3; });
  EXPECT_EQ(H.Report.Joined(), "Test notice to http://127.0.0.1:" + std::to_string(listener.Server.serverPort()) + " sent\n");
  EXPECT_EQ(listener.Bodies.size(), 4u);  // the notifier's third, the tester's one
}

TEST_F(RemoteTest, AFailingListenerIsTriedAFewTimesAndLoggedOnce) {
  TListener listener;
  listener.Status = 500;
  // The log names scheme and host alone: a webhook's user and path are its secret.
  const std::string port = std::to_string(listener.Server.serverPort());
  TNotifier notifier({"http://alice:s3cr3t@127.0.0.1:" + port + "/hook", "http://127.0.0.1:1/closed"}, 0);
  TRunEvent e(TRunEventKind::RunEnded);
  e.Task = "T", e.End = "done";
  for (int n = 1; n <= 2; ++n) {
    SendRunEvent(e);
    Until([&] { return notifier.Ended() == 2 * n; });
    EXPECT_EQ(listener.Bodies.size(), size_t(n * TNotifier::Attempts));
  }
  std::sort(H.Report.Lines.begin(), H.Report.Lines.end());  // the two may end in either order
  EXPECT_EQ(H.Report.Joined(), "*** Notice to http://127.0.0.1:1 not sent (3 tries): connection refused\n"
                               "*** Notice to http://127.0.0.1:" + port + " not sent (3 tries): HTTP 500\n");
}

}  // namespace
