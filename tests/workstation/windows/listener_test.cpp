// The program with its real listener and echo: the listener starts with the AE title
// and port of the settings file, answers dcmtk's echoscu and the program's own Echo
// buttons, and closing the main window ends the associations still open within a bound.
#include <QTest>

#include <chrono>
#include <regex>

#include "net/service_user.h"
#include "net/socket.h"
#include "platform/process.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

using namespace std::chrono_literals;

class ListenerTest : public ProgramFixture {
 protected:
  ListenerTest() {
    const Services program = ProgramServices(prompt);
    services.echo = program.echo;
    services.createListener = program.createListener;
    port = UnusedPort();
    WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=WSTEST\nPort=" + port + "\n");
  }

  std::string port;
};

TEST_F(ListenerTest, AnswersEchoscuAndTheProgramsOwnEchoButtons) {
  StartProgram();
  TFindForm& form = *windows->FindForm;
  EXPECT_EQ(form.StatusText(), QString("VRK V") + VRK_VERSION);  // no listener error

  const platform::ProcessResult echo =
      platform::RunProcess({"echoscu", "-to", "10", "-aet", "ECHOSCU", "-aec", "WSTEST", "127.0.0.1", port}, 30s);
  if (!echo.started) GTEST_SKIP() << "echoscu is not installed";
  EXPECT_EQ(echo.exitStatus, 0);

  // The main window's Echo on the local archive reaches the program's own listener.
  form.EchoBtnClick();
  EXPECT_EQ(form.StatusText(), "Echo OK!: WSTEST");

  // The setup dialog's Echo, on a node that answers and on one that does not.
  WriteTextFile(dir.file("remotes.txt"), "SELF|127.0.0.1|" + port + "\nGONE|127.0.0.1|" + UnusedPort() + "\n");
  TQSsetup dialog(services);
  dialog.Edit1->setText("SELF");
  dialog.Edit2->setText("127.0.0.1");
  dialog.Edit7->setText(QString::fromStdString(port));
  dialog.Button2Click();
  EXPECT_EQ(prompt.Last(), "SELF: Echo OK!");
  dialog.Edit1->setText("GONE");
  dialog.Edit7->setText(QString::fromStdString(UnusedPort()));
  dialog.Button2Click();
  EXPECT_EQ(prompt.Last(), "GONE: Echo Failed!");
}

TEST_F(ListenerTest, ClosingWithAnAssociationOpenEndsWithinItsBound) {
  StartProgram();
  PDU_Service association;
  ASSERT_TRUE(OpenAssociationImplicit(&association, "SCU", "WSTEST", "127.0.0.1", port, kVerificationUID, 30));

  const auto start = std::chrono::steady_clock::now();
  windows->FindForm->close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_FALSE(windows->FindForm->WorkLeftRunning());
  EXPECT_TRUE(std::regex_search(Log(), std::regex(", INFO, \\*\\*\\*\\* VRK V[0-9.]+ is finishing \\*\\*\\*\\*\n$")))
      << Log();
  // The port is free again: nothing of the listener is left.
  Socket again;
  EXPECT_TRUE(again.Listen(port, "127.0.0.1")) << port;
}

TEST_F(ListenerTest, APortTakenByAnotherProgramIsShownAndTheProgramRunsOn) {
  Socket other;
  ASSERT_TRUE(other.ListenEphemeral("0.0.0.0"));
  port = std::to_string(other.LocalPort());
  WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=WSTEST\nPort=" + port + "\n");
  StartProgram();
  const QString status = windows->FindForm->StatusText();
  EXPECT_TRUE(status.startsWith(QString::fromStdString("ERROR, couldn't start server on port " + port)))
      << status.toStdString();
  EXPECT_NE(Log().find("ERROR, couldn't start server\n"), std::string::npos);
  windows->FindForm->close();
  EXPECT_TRUE(windows->FindForm->Closed());
}

}  // namespace
}  // namespace vrk::test
