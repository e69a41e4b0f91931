// The command-port terminal against a real peer on the loopback interface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <vector>

#include "guitest.h"
#include "kacontrl.h"
#include "kawplaintextedit.h"

namespace {

// The dialog shows its connection state as the style sheet of the address field. The tests compare
// that text as a whole, so these strings must match the dialog's character for character.
const QString kGreen = QStringLiteral("background: lightgreen");
const QString kRed = QStringLiteral("background-color: rgb(239, 41, 41);");

// The radar's side: one listener on 127.0.0.1 and the connection it accepted.
class Peer
{
public:
    // Port 0 lets the system choose a free port, so runs do not collide. A constructor cannot use
    // ASSERT, which returns a value-less result, hence EXPECT.
    Peer() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)) << server.errorString().toStdString(); }

    quint16 port() const { return server.serverPort(); }

    bool accept()
    {
        // The listener accepts while the wait runs; a false result means that no connection
        // arrived in time.
        if (!guitest::waitUntil([&] { return server.hasPendingConnections(); }))
            return false;
        // The socket comes as a child of the server. Taking it out of that relation leaves the
        // unique_ptr as its one owner, so a test may also move it elsewhere.
        conn.reset(server.nextPendingConnection());
        conn->setParent(nullptr);
        return true;
    }

    // Waits until at least n bytes came in; gives everything received so far.
    QByteArray received(int n)
    {
        // The result of the wait is ignored on purpose of the return value: after a timeout the
        // caller gets the shorter data and its comparison fails, showing what did arrive.
        guitest::waitUntil([&] {
            got += conn->readAll();
            return got.size() >= n;
        });
        return got;
    }
    // Empties the buffer so that the next comparison starts from nothing. Bytes beyond n that have
    // already arrived are returned too, so an extra line feed makes the comparison fail.
    QByteArray take(int n)
    {
        const QByteArray all = received(n);
        got.clear();
        return all;
    }

    void send(const QByteArray& bytes)
    {
        // flush() hands over what the system takes without blocking. The rest of a large block
        // stays in the socket's buffer and goes out while a later wait runs the event loop.
        conn->write(bytes);
        conn->flush();
    }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> conn;
    QByteArray got;
};

// Visibility is checked because a dismissed box can exist for a while before it is deleted; such a
// box no longer counts as open.
std::vector<QMessageBox*> openBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// Drives one new dialog per test through its widgets, as a user would, with a Peer as the far end.
// The raw widget and socket pointers belong to the dialog. The dialog is declared after the peer
// and is therefore destroyed before it.
class Contrl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlg = std::make_unique<KaDialogContrl>(nullptr);
        addr = child<QLineEdit>("lineEditIpAddr");
        port = child<QLineEdit>("lineEditIpPort");
        cmd = child<KaWPlainTextEdit>("plainTextEditCMD");
        server = child<QPlainTextEdit>("plainTextEditServer");
        // The pointer is fetched once and used across reconnects, so the tests rely on the dialog
        // keeping the same socket object throughout its life.
        socket = dlg->findChild<QTcpSocket*>();
        ASSERT_TRUE(socket);
    }

    // Looks a widget up by class and object name. EXPECT is used because the function returns a
    // value; the failure message carries the name that was not found.
    template <class T>
    T* child(const char* name)
    {
        T* w = dlg->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    // click() has no effect on a disabled button, so a button that is wrongly disabled shows up as
    // missing bytes or an unchanged state.
    void click(const char* button) { child<QPushButton>(button)->click(); }

    void connectTo(quint16 p)
    {
        addr->setText(QStringLiteral("127.0.0.1"));
        port->setText(QString::number(p));
        click("pushButtonConnect");
    }

    // Connects to the peer and waits for both ends.
    void connectPeer()
    {
        // The peer can hold the connection before the dialog has handled its own connected signal.
        // Waiting for the socket state and the green field as well keeps a following command from
        // being sent too early.
        connectTo(peer.port());
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return socket->state() == QAbstractSocket::ConnectedState && addr->styleSheet() == kGreen; }));
    }

    // Compares the whole pane, so missing and surplus text both fail. It has to wait because a
    // reply can arrive in several reads.
    bool paneShows(const QString& text)
    {
        return guitest::waitUntil([&] { return server->toPlainText() == text; });
    }

    Peer peer;
    std::unique_ptr<KaDialogContrl> dlg;
    QLineEdit* addr = nullptr;
    QLineEdit* port = nullptr;
    KaWPlainTextEdit* cmd = nullptr;
    QPlainTextEdit* server = nullptr;
    QTcpSocket* socket = nullptr;
};

TEST_F(Contrl, FormStartsRedWithDefaultsAndFivePortCharacters)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Radar command port communication"));
    EXPECT_EQ(addr->text(), QStringLiteral("192.168.1.30"));
    EXPECT_EQ(addr->styleSheet(), kRed);
    EXPECT_EQ(port->text(), QStringLiteral("123"));
    // The length limit of the field applies to setText() as well as to typing, so the last two
    // digits are cut off.
    port->setText(QStringLiteral("1234567"));
    EXPECT_EQ(port->text(), QStringLiteral("12345"));
    EXPECT_TRUE(server->isReadOnly());
}

TEST_F(Contrl, ConnectTurnsGreenAndEachCommandButtonSendsItsWord)
{
    connectPeer();
    const std::pair<const char*, QByteArray> cases[] = {
        {"pushButtonCStatus", "STATUS\n"}, {"pushButtonCStart", "START\n"},     {"pushButtonCStop", "STOP\n"},
        {"pushButtonCWakeup", "WAKEUP\n"}, {"pushButtonCSuspend", "SUSPEND\n"},
    };
    // Waiting for each word before the next click ties the bytes to their button; clicking all
    // five first would show just a combined stream.
    for (const auto& [button, wire] : cases) {
        click(button);
        EXPECT_EQ(peer.take(wire.size()), wire) << button;
    }
    // The command buttons send their word directly and leave nothing in the editor.
    EXPECT_TRUE(cmd->toPlainText().isEmpty());
}

TEST_F(Contrl, SendAllSendsTheEditorTextWithOneMoreLineFeedAndKeepsIt)
{
    connectPeer();
    cmd->setPlainText(QStringLiteral("STOP\nSTART\n"));
    click("pushButtonSendAll");
    // The editor text is 11 bytes long, 5 for "STOP\n" and 6 for "START\n", and the added line
    // feed makes 12.
    EXPECT_EQ(peer.take(12), QByteArray("STOP\nSTART\n\n"));
    EXPECT_EQ(cmd->toPlainText(), QStringLiteral("STOP\nSTART\n"));
}

TEST_F(Contrl, CarriageReturnRulesOnTheWire)
{
    connectPeer();
    // One leading carriage return is dropped, each other one becomes a line feed, and a line feed
    // is added at the end. For "\r\rX\r" the first goes, the second gives "\n", then X, then "\n"
    // and the added "\n". A carriage return with line feed therefore gives two line feeds, and a
    // lone "\r" still sends one.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("\rA\r\nB"), "A\n\nB\n"},
        {QStringLiteral("\r\rX\r"), "\nX\n\n"},
        {QStringLiteral("\r"), "\n"},
        {QStringLiteral("X\n"), "X\n\n"},
        {QString::fromUtf8("PARAM NAME \xc3\xa4"), "PARAM NAME \xc3\xa4\n"},
    };
    for (const auto& [text, wire] : cases) {
        dlg->clientWrite(text);
        EXPECT_EQ(peer.take(wire.size()), wire) << text.toStdString();
    }
}

TEST_F(Contrl, NothingIsSentForAnEmptyEditor)
{
    connectPeer();
    click("pushButtonSendAll");
    dlg->clientWrite(QString());
    // A marker after the empty sends: it must be the first thing on the wire.
    click("pushButtonCStop");
    EXPECT_EQ(peer.take(5), QByteArray("STOP\n"));
}

TEST_F(Contrl, ReplyShowsWithoutCarriageReturnInBlueScrolledToTheEnd)
{
    connectPeer();
    // Enough lines to overflow the visible pane, so that the scroll bar has a range and its
    // position means something.
    for (int i = 0; i < 200; ++i)
        peer.send("LINE\r\n");
    peer.send("OK\r\n");
    QString expected;
    for (int i = 0; i < 200; ++i)
        expected += QStringLiteral("LINE\n");
    expected += QStringLiteral("OK\n");
    ASSERT_TRUE(paneShows(expected)) << server->toPlainText().right(40).toStdString();
    // Blocks count from zero: the 200 LINE rows are 0 to 199, so OK is block 200, followed by the
    // empty block after its line feed.
    const QTextBlock ok = server->document()->findBlockByNumber(200);
    EXPECT_EQ(ok.text(), QStringLiteral("OK"));
    QTextCursor inside(ok);
    // A cursor reports the format of the character before it, so it must step past the O to read
    // the colour of the reply text.
    inside.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(inside.charFormat().foreground().color(), QColor(Qt::blue));
    QScrollBar* bar = server->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Contrl, ReplyInPiecesReadsAsOneLine)
{
    connectPeer();
    peer.send("STA");
    ASSERT_TRUE(paneShows(QStringLiteral("STA")));
    // The carriage return is dropped from view and does not end the line; the line feed that opens
    // the next piece does.
    peer.send("TUS OK\r");
    ASSERT_TRUE(paneShows(QStringLiteral("STATUS OK")));
    peer.send("\nNEXT\r\n");
    ASSERT_TRUE(paneShows(QStringLiteral("STATUS OK\nNEXT\n")));
    // The blocks are "STATUS OK", "NEXT" and the empty one after the last line feed, so the pieces
    // did not become separate lines.
    EXPECT_EQ(server->document()->blockCount(), 3);
}

TEST_F(Contrl, PeerClosingTurnsTheFieldRedWithoutABox)
{
    connectPeer();
    peer.conn->close();
    EXPECT_TRUE(guitest::waitUntil([&] { return addr->styleSheet() == kRed; }));
    EXPECT_TRUE(openBoxes().empty());
    EXPECT_TRUE(child<QPushButton>("pushButtonConnect")->isEnabled());
}

TEST_F(Contrl, CommandWithoutConnectionTurnsRedAndSendsNothing)
{
    // The field starts out red, so it is cleared first; otherwise the check would pass even if the
    // click changed nothing.
    addr->setStyleSheet(QString());
    click("pushButtonCStatus");
    EXPECT_EQ(addr->styleSheet(), kRed);
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
}

// The colour of the pane's text at the first place it shows `text`.
QColor colourOf(QPlainTextEdit* pane, const QString& text)
{
    // Returns an invalid colour when the text is absent, which equals neither red nor blue and so
    // fails the caller's comparison.
    const QTextCursor found = pane->document()->find(text);
    if (found.isNull())
        return QColor();
    QTextCursor at(pane->document());
    // One position past the start, because charFormat() describes the character before the cursor.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat().foreground().color();
}

TEST_F(Contrl, ACommandThatIsNotSentIsSaidSoInThePane)
{
    click("pushButtonCStatus");
    cmd->setPlainText(QStringLiteral("STOP\nSTART\n"));
    click("pushButtonSendAll");
    // A text of several lines is named by its first line and an ellipsis, so the two-line editor
    // content takes a single note. The notes end in a line feed, which is why a later reply starts
    // on its own line.
    const QString notes = QStringLiteral("Not sent, no connection: STATUS\nNot sent, no connection: STOP …\n");
    EXPECT_EQ(server->toPlainText(), notes);
    EXPECT_EQ(colourOf(server, QStringLiteral("Not sent")), QColor(Qt::red));
    EXPECT_EQ(addr->styleSheet(), kRed);

    // Once connected, replies follow on their own line and in their colour.
    connectPeer();
    click("pushButtonCStatus");
    EXPECT_EQ(peer.take(7), QByteArray("STATUS\n"));
    peer.send("OK\n");
    EXPECT_TRUE(paneShows(notes + QStringLiteral("OK\n")));
    EXPECT_EQ(colourOf(server, QStringLiteral("OK")), QColor(Qt::blue));
}

TEST_F(Contrl, RefusedPortShowsTheErrorAndTheSocketKeepsWorking)
{
    quint16 closed = 0;
    {
        // The listener gets a free port and releases it at the closing brace. Connecting to it
        // afterwards is refused, as nothing listens there any more.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closed = gone.serverPort();
    }
    connectTo(closed);
    ASSERT_TRUE(guitest::waitUntil([] { return !openBoxes().empty(); }));
    QMessageBox* box = openBoxes().front();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Radar command port"));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("The connection was refused by the peer.")));
    EXPECT_TRUE(child<QPushButton>("pushButtonConnect")->isEnabled());
    // The box is open and the socket is still served: a connect now succeeds
    // while it stands.
    connectPeer();
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(guitest::waitUntil([] { return openBoxes().empty(); }));
}

TEST_F(Contrl, PortOutsideOneTo65535ConnectsNowhere)
{
    // Covers empty text, zero, non-digits, a sign, the first value above the range, the largest
    // five-digit value and a number with a letter after it.
    const char* texts[] = {"", "0", "abc", "-1", "65536", "99999", "7x"};
    for (const char* text : texts) {
        port->setText(QLatin1String(text));
        click("pushButtonConnect");
        // Checked straight after the click: a connection attempt would already have moved the
        // socket out of the unconnected state.
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState) << text;
        const auto boxes = openBoxes();
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_TRUE(boxes.front()->text().contains(QStringLiteral("from 1 to 65535"))) << text;
        // The box is closed and seen to be gone before the next round, since each round expects
        // exactly one open box.
        boxes.front()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(guitest::waitUntil([] { return openBoxes().empty(); }));
    }
}

TEST_F(Contrl, PortAbove65535DoesNotReachTheListenerItWouldWrapTo)
{
    // A listener whose port plus 65536 still fits the five-character field
    // (the OS hands out ports at random; about one in sixteen fits).
    auto target = std::make_unique<QTcpServer>();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(target->listen(QHostAddress::LocalHost, 0));
        // Holds for ports up to 34463. Port 34000, for example, is typed as 99536, and cutting
        // that to 16 bits would give 34000 again and reach this listener.
        if (target->serverPort() + 65536 <= 99999)
            break;
        target->close();
    }
    // After a loop that found no fitting port the listener is closed, so this check tells the two
    // outcomes apart.
    ASSERT_TRUE(target->isListening()) << "no port below 34464 in 1000 tries";

    addr->setText(QStringLiteral("127.0.0.1"));
    port->setText(QString::number(target->serverPort() + 65536));
    click("pushButtonConnect");
    ASSERT_TRUE(guitest::waitUntil([] { return !openBoxes().empty(); }));
    openBoxes().front()->button(QMessageBox::Ok)->click();
    // The right port, as a control: this connection is the listener's first.
    port->setText(QString::number(target->serverPort()));
    click("pushButtonConnect");
    ASSERT_TRUE(guitest::waitUntil([&] { return target->hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> first(target->nextPendingConnection());
    ASSERT_TRUE(guitest::waitUntil([&] { return addr->styleSheet() == kGreen; }));
    dlg->clientWrite(QStringLiteral("HELLO"));
    ASSERT_TRUE(guitest::waitUntil([&] { return first->bytesAvailable() >= 6; }));
    EXPECT_EQ(first->readAll(), QByteArray("HELLO\n"));
    // Had the oversized number reached the listener, there would have been two connections: the
    // first would not carry HELLO, or the second would still be waiting here.
    EXPECT_FALSE(target->hasPendingConnections());
}

TEST_F(Contrl, ReconnectDropsTheOldConnection)
{
    connectPeer();
    // The old socket is moved out before the second accept, which would otherwise destroy it. It
    // has to stay open on this side so that its disconnect can come from the dialog alone.
    std::unique_ptr<QTcpSocket> old = std::move(peer.conn);
    connectPeer();
    EXPECT_TRUE(guitest::waitUntil([&] { return old->state() == QAbstractSocket::UnconnectedState; }));
    click("pushButtonCStatus");
    EXPECT_EQ(peer.take(7), QByteArray("STATUS\n"));
    peer.send("OK\r\n");
    EXPECT_TRUE(paneShows(QStringLiteral("OK\n")));
}

TEST_F(Contrl, FloodOfRepliesStaysWithinThePaneBounds)
{
    connectPeer();
    // 10 MB of numbered lines; the peer's socket writes them as they drain.
    const int lines = 10 * 1024 * 1024 / 32;
    QByteArray flood;
    // A line takes 7 + 22 + 2 = 31 bytes, so 32 for each and 8 for the end mark are enough to
    // build the block without reallocating.
    flood.reserve(lines * 32 + 8);
    for (int i = 0; i < lines; ++i)
        flood += QByteArray("STATUS ") + QByteArray::number(i).rightJustified(22, '0') + "\r\n";
    flood += "END\r\n";
    peer.send(flood);
    int maxBlocks = 0;
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            // The largest count is sampled while data is still coming in, so a pane that
            // overshoots and is trimmed late can be noticed. END is looked for in the block before
            // the last, because its line feed opens an empty one.
            maxBlocks = std::max(maxBlocks, server->document()->blockCount());
            return server->document()->lastBlock().previous().text() == QStringLiteral("END");
        },
        240000));
    EXPECT_LE(maxBlocks, KaDialogContrl::kReplyMaxLines);
    EXPECT_LE(server->document()->characterCount(), KaDialogContrl::kReplyMaxChars);
    // The newest lines are the ones kept, in order.
    const QTextDocument* doc = server->document();
    const int count = doc->blockCount();
    EXPECT_EQ(count, KaDialogContrl::kReplyMaxLines);
    // From the end, count - 1 is the empty block, count - 2 is END and count - 3 is the last
    // numbered line, 327679 padded with zeros to 22 digits.
    EXPECT_EQ(doc->findBlockByNumber(count - 3).text(),
              QStringLiteral("STATUS %1").arg(lines - 1, 22, 10, QLatin1Char('0')));
    EXPECT_EQ(doc->findBlockByNumber(count - 4).text(),
              QStringLiteral("STATUS %1").arg(lines - 2, 22, 10, QLatin1Char('0')));
}

TEST_F(Contrl, OneEndlessLineIsWrappedAndCutToTheCharacterBound)
{
    connectPeer();
    // The odd size keeps the ends of the pieces from falling on round line boundaries.
    const QByteArray piece(64 * 1024 + 7, 'x');
    // About three times the character bound in total, so the pane must cut its oldest text to stay
    // within it.
    const int pieces = 3 * KaDialogContrl::kReplyMaxChars / piece.size();
    for (int i = 0; i < pieces; ++i)
        peer.send(piece);
    peer.send("y");
    const QTextDocument* doc = server->document();
    // The y marks the end of the stream. characterCount() includes the closing paragraph
    // separator, so the last visible character is at count - 2.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return doc->characterAt(doc->characterCount() - 2) == QLatin1Char('y'); }, 60000));
    EXPECT_LE(doc->characterCount(), KaDialogContrl::kReplyMaxChars);
    // The lower limit catches trimming that throws away far more than is needed.
    EXPECT_GT(doc->characterCount(), KaDialogContrl::kReplyMaxChars / 2);
    // Full lines of the longest length, the last one with what is left.
    const int total = pieces * piece.size() + 1;
    // A block's length() includes its separator, hence the - 1. Breaking after each full line
    // leaves the remainder of the total, the y included, for the last block, however much was cut
    // from the front.
    EXPECT_EQ(doc->lastBlock().length() - 1, total % KaDialogContrl::kReplyMaxLineChars);
    // The first block is skipped because cutting at the character bound may have left just part of
    // a line there.
    for (QTextBlock b = doc->firstBlock().next(); b != doc->lastBlock(); b = b.next())
        ASSERT_EQ(b.length() - 1, KaDialogContrl::kReplyMaxLineChars) << b.blockNumber();
}

TEST_F(Contrl, LongLineInPiecesBreaksAtTheLineLength)
{
    connectPeer();
    const int n = KaDialogContrl::kReplyMaxLineChars;
    peer.send(QByteArray(n - 2, 'a'));
    // The n - 2 letters plus the closing separator make n - 1. Waiting here makes sure the line is
    // already in the pane before its continuation is sent.
    ASSERT_TRUE(guitest::waitUntil([&] { return server->document()->characterCount() == n - 1; }));
    // Two of the four b fill the first line up to n and the other two move to the next. The n
    // letters c fit exactly and must not produce an extra empty line, so four blocks result, the
    // last one empty.
    peer.send("bbbb\r\n" + QByteArray(n, 'c') + "\r\n");
    ASSERT_TRUE(guitest::waitUntil([&] { return server->document()->blockCount() == 4; }));
    const QTextDocument* doc = server->document();
    EXPECT_EQ(doc->findBlockByNumber(0).text(), QString(n - 2, QLatin1Char('a')) + QStringLiteral("bb"));
    EXPECT_EQ(doc->findBlockByNumber(1).text(), QStringLiteral("bb"));
    EXPECT_EQ(doc->findBlockByNumber(2).text(), QString(n, QLatin1Char('c')));
    EXPECT_TRUE(doc->findBlockByNumber(3).text().isEmpty());
}

TEST_F(Contrl, ClearEmptiesBothPanesAndExitKeepsTheConnection)
{
    connectPeer();
    cmd->setPlainText(QStringLiteral("STOP"));
    peer.send("OK\n");
    ASSERT_TRUE(paneShows(QStringLiteral("OK\n")));
    click("pushButtonClear");
    EXPECT_TRUE(server->toPlainText().isEmpty());
    EXPECT_TRUE(cmd->toPlainText().isEmpty());

    dlg->show();
    click("pushButtonExit");
    // Exit just hides the window. The buttons still work through click(), which needs no visible
    // widget, and START arriving shows that the connection outlived the window.
    EXPECT_FALSE(dlg->isVisible());
    click("pushButtonCStart");
    EXPECT_EQ(peer.take(6), QByteArray("START\n"));
    EXPECT_EQ(addr->styleSheet(), kGreen);
}

TEST_F(Contrl, ShowTakesTheHostOfTheStoredStreamAddress)
{
    // With no address stored, showing the dialog must leave the default in the field.
    dlg->show();
    dlg->hide();
    EXPECT_EQ(addr->text(), QStringLiteral("192.168.1.30"));
    QSettings().setValue(QStringLiteral("streamAddress"), QStringLiteral("10.1.2.3:1023"));
    // Set by hand without a connection, so that the last check can tell that showing the dialog
    // does not touch the colour.
    addr->setStyleSheet(kGreen);
    dlg->show();
    EXPECT_EQ(addr->text(), QStringLiteral("10.1.2.3"));
    // Just the host is taken from the stored text: 1023 belongs to the stream, and the command
    // port field keeps 123.
    EXPECT_EQ(port->text(), QStringLiteral("123"));
    EXPECT_EQ(addr->styleSheet(), kGreen);
}

// The command editor on its own.
TEST(CommandEditor, QueuesGivenAndPastedTextAndSendsByValue)
{
    KaWPlainTextEdit edit(nullptr);
    QSignalSpy spy(&edit, &KaWPlainTextEdit::writeTo);
    // setText() appends instead of replacing. The editor puts each text on its own line, while the
    // queue joins them with nothing between.
    edit.setText(QStringLiteral("STOP"));
    edit.setText(QStringLiteral("START"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("STOP\nSTART"));
    EXPECT_EQ(edit.queuedText(), QStringLiteral("STOPSTART"));

    QApplication::clipboard()->setText(QStringLiteral("STATUS"));
    // Pasting inserts at the cursor, so it is moved to the end first to get the same order in the
    // editor and the queue.
    edit.moveCursor(QTextCursor::End);
    edit.paste();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("STOP\nSTARTSTATUS"));
    EXPECT_EQ(edit.queuedText(), QStringLiteral("STOPSTARTSTATUS"));

    // Sends what was queued and empties the queue, but leaves the editor text alone. The signal's
    // text must still be readable after that clearing.
    edit.flush();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("STOPSTARTSTATUS"));
    EXPECT_TRUE(edit.queuedText().isEmpty());

    edit.setText(QStringLiteral("X"));
    // Sends the whole editor text with its line breaks, not just the queued X, and also drops the
    // queue, so a later flush does not send X again.
    edit.setTextAll();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("STOP\nSTARTSTATUS\nX"));
    EXPECT_TRUE(edit.queuedText().isEmpty());
}

// Globals, because Qt takes a plain function pointer as message handler and a capturing lambda
// cannot be used.
QStringList gLog;
QtMessageHandler gChained = nullptr;
void logHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    gLog << msg;
    // Passes the message on to the handler that was installed before, so that the capture does not
    // swallow output.
    gChained(type, ctx, msg);
}

// The key log is one of the window's traces: written with their category
// on, and the keys are typed either way.
TEST(CommandEditor, KeysAreLoggedAndStillTyped)
{
    KaWPlainTextEdit edit(nullptr);
    edit.setObjectName(QStringLiteral("typed"));
    gLog.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tolvane.window.debug=true"));
    gChained = qInstallMessageHandler(logHandler);
    QTest::keyClicks(&edit, QStringLiteral("AB"));
    // The former handler is put back before the checks, so their own messages do not enter the
    // log.
    qInstallMessageHandler(gChained);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("AB"));
    // One entry per key. The 65 in the first is the Qt key code of A, equal to its character code.
    ASSERT_EQ(gLog.size(), 2);
    EXPECT_TRUE(gLog[0].startsWith(QStringLiteral("key  65 from KaWPlainTextEdit"))) << gLog[0].toStdString();
    EXPECT_TRUE(gLog[0].contains(QStringLiteral("typed")));

    gLog.clear();
    gChained = qInstallMessageHandler(logHandler);
    QTest::keyClicks(&edit, QStringLiteral("C"));
    qInstallMessageHandler(gChained);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("ABC"));
    EXPECT_EQ(gLog, QStringList()) << "off by default";
}

} // namespace
