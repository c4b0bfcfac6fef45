/*
 * Drives the diagnostic lines through real file descriptors and child processes. The data-driven
 * test captures standard output and compares whole bytes: controls, separators and direction marks
 * become blanks, while their neighbours pass unchanged. The other tests look at state that belongs
 * to the process: which stream the lines go to, and what a broken pipe does. Signal cases run in a
 * forked child, so that its death is a result to inspect and the test program's own signal actions
 * stay as they were.
 */
#include <sys/wait.h>
#include <unistd.h>
#include <QtTest>
#include <csignal>

#include "diag.h"
#include "testutil.h"

class TestDiag : public QObject {
    Q_OBJECT

private slots:
    void line_blanksEveryControl_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QString all_controls;
        // Gathers 32 characters below 0x20, DEL, and 32 from 0x80 to 0x9F: 65 in all, the number
        // of blanks the row below expects. In ascending order LF comes before CR, so the pair that
        // collapses into one blank does not occur here.
        for (char16_t c = 0; c < 0xA0; ++c) {
            if (c < 0x20 || c >= 0x7F) all_controls += QChar(c);
        }
        QTest::newRow("plain text as it is") << QString::fromUtf8("错误 54001: Invalid Sign")
                                             << QString::fromUtf8("错误 54001: Invalid Sign");
        QTest::newRow("CR LF is one blank") << "a\r\nb\rc\nd"
                                            << "a b c d";
        QTest::newRow("ESC sequences: clear screen, colour, title")
            << "a\x1b[2J\x1b[31mb\x1b]0;t\x07"
            << "a [2J [31mb ]0;t ";
        // NUL is added as a QChar because a C string literal would end at it.
        QTest::newRow("tab, vertical tab, form feed, NUL, DEL")
            << QString("a\tb\vc\fd") + QChar(0) + "e\x7f"
            << "a b c d e ";
        // C1 characters are given as code points: a lone byte such as 0x9B in a literal is not
        // valid UTF-8.
        QTest::newRow("C1: CSI, NEL") << QString("a") + QChar(0x9B) + "2J" + QChar(0x85) + "b"
                                      << "a 2J b";
        QTest::newRow("every C0, DEL and C1 character") << all_controls << QString(65, ' ');
        QTest::newRow("line and paragraph separators")
            << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c"
            << "a b c";
        QTest::newRow("bidirectional embeddings and overrides")
            << QString("a") + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) + QChar(0x202D) +
                   QChar(0x202E) + "b"
            << "a     b";
        QTest::newRow("bidirectional isolates")
            << QString("a") + QChar(0x2066) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + "b"
            << "a    b";
        QTest::newRow("left-to-right, right-to-left and Arabic letter marks")
            << QString("a") + QChar(0x200E) + QChar(0x200F) + QChar(0x061C) + "b"
            << "a   b";
        // The neighbours of each range are ordinary characters.
        const QString neighbours = QString(QChar(0xA0)) + QChar(0x2027) + QChar(0x202F) +
                                   QChar(0x2065) + QChar(0x206A) + QChar(0x200D) + QChar(0x2010) +
                                   QChar(0x061B) + QChar(0x061D) + "~";
        QTest::newRow("neighbours kept") << neighbours << neighbours;
    }

    // One event gives exactly one line, with nothing in it that drives the terminal.
    void line_blanksEveryControl() {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        CaptureFd out;
        diag::line(text);
        QCOMPARE(out.take(), printed.toUtf8() + '\n');
    }

    // The command line's switch: the lines leave standard output alone, and come back after.
    void useStandardError_movesTheLines() {
        CaptureFd out;
        CaptureFd err(STDERR_FILENO);
        // Both captures are in place before the switch. The setting outlives this function, so it
        // is turned off again for the second line and for the tests that follow.
        diag::use_standard_error(true);
        diag::line(QStringLiteral("一"));
        diag::use_standard_error(false);
        diag::line(QStringLiteral("二"));
        QCOMPARE(err.take(), QByteArray("一\n"));
        QCOMPARE(out.take(), QByteArray("二\n"));
    }

    void closedStandardOutput_data() {
        QTest::addColumn<bool>("ignore");
        QTest::newRow("broken pipe ignored: the process lives") << true;
        QTest::newRow("default action: the process dies, as it did") << false;
    }

    // A child writes several lines into a pipe whose reader is gone.
    void closedStandardOutput() {
        QFETCH(bool, ignore);
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        ::close(fds[0]);  // no reader anywhere before the child writes
        // Empties the stdio buffers before the fork; otherwise the child would hold a copy of
        // pending output and could print it twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            // An ignored SIGPIPE is inherited from whoever started the tests, so the default
            // action is set first and both rows begin alike.
            std::signal(SIGPIPE, SIG_DFL);
            if (ignore) diag::ignore_broken_pipe();
            // With the default action the child dies in this loop. Exit code 7 is reached only
            // after all three calls have returned.
            for (int i = 0; i < 3; ++i) diag::line(QStringLiteral("1"));
            ::_exit(7);
        }
        ::close(fds[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        if (ignore) {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 7);
        } else {
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), SIGPIPE);
        }
    }

    // A program started after it (a shell here) has the default action back.
    void startedProgram_keepsTheDefaultAction() {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Exec keeps an ignored signal ignored but resets a handled one to its default. Were
            // the signal still ignored in the shell, its kill would do nothing and it would exit
            // with 7, which is not death by a signal.
            diag::ignore_broken_pipe();
            ::execl("/bin/sh", "sh", "-c", "kill -PIPE $$; exit 7", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGPIPE);
    }
};

QTEST_GUILESS_MAIN(TestDiag)
#include "tst_diag.moc"
