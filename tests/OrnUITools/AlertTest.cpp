// The ready-made alerts, answered by a timer that presses a button as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "OrnUITools/OrnUITool.h"

namespace {

// Shows the alert and, once it is up, hands it to answer (which must close it).
int answer(const std::function<int()>& show, const std::function<void(QMessageBox*)>& act) {
  // The timer starts before show() blocks in the alert's modal loop and polls every 5 ms from
  // inside that loop for a visible message box. It stops itself before calling act, so act runs
  // once, and whatever show returns after the box closes is handed back.
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) {
      timer.stop();
      act(box);
    }
  });
  timer.start();
  return show();
}

// Matches the exact button text and yields null when no button has it.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == title) return b;
  }
  return nullptr;
}

// ASSERT_TRUE returns only from this lambda, so when no button has the title the test fails and
// nothing is clicked.
std::function<void(QMessageBox*)> press(const QString& title) {
  return [title](QMessageBox* box) {
    QAbstractButton* b = buttonTitled(box, title);
    ASSERT_TRUE(b) << title.toStdString();
    b->click();
  };
}

TEST(Alert, AnswersFollowTheOrderTheButtonsWereGiven) {
  struct Case {
    const char* name;
    std::function<int()> show;
    QString pressed;
    int want;
  };
  // Expected answers count up from 1000 by the position of the pressed button. For example, "Back"
  // given second yields 1001. With an empty list the alert still offers an "OK" button, answering
  // 1000.
  const Case cases[] = {
      {"one button", [] { return OrnUITool::singleButtonAlert("", "Fail", "OK"); }, "OK", 1000},
      {"two buttons, second", [] { return OrnUITool::twoButtonAlert("T", "t", "Quit", "Back"); }, "Back",
       1001},
      {"two buttons, first", [] { return OrnUITool::twoButtonAlert("T", "t", "Quit", "Back"); }, "Quit",
       1000},
      {"three buttons, third", [] { return OrnUITool::threeButtonAlert("T", "t", "One", "Two", "Three"); },
       "Three", 1002},
      {"four buttons, fourth",
       [] {
         return OrnUITool::customButtonAlert("T", "t", {"A", "B", "C", "D"});
       },
       "D", 1003},
      {"no buttons", [] { return OrnUITool::customButtonAlert("T", "t", {}); }, "OK", 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.show, press(c.pressed)), c.want) << c.name;
  }
}

TEST(Alert, TheFirstButtonIsTheRightmostDefault) {
  QList<int> lefts;
  const int result =
      answer([] { return OrnUITool::threeButtonAlert("T", "t", "One", "Two", "Three"); },
             [&](QMessageBox* box) {
               // Records each button's left edge in the box's coordinates; the checks below
               // require One's to be largest, so buttons given earlier sit further right.
               for (const char* title : {"One", "Two", "Three"}) {
                 lefts.append(buttonTitled(box, title)->mapTo(box, QPoint(0, 0)).x());
               }
               EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttonTitled(box, "One"));
               // Return activates the default button, so the answer 1000 also confirms that the
               // first button is the default.
               QTest::keyClick(box, Qt::Key_Return);
             });
  EXPECT_EQ(result, 1000);
  ASSERT_EQ(lefts.size(), 3);
  EXPECT_GT(lefts[0], lefts[1]);
  EXPECT_GT(lefts[1], lefts[2]);
}

TEST(Alert, TextsAreShownAsWritten) {
  // Read as rich text, this would show bold text and a link; both labels must instead show it
  // unchanged as plain text and must not open links.
  const QString markup = "<b>x</b> <a href=\"http://127.0.0.1/\">link</a>";
  answer([&] { return OrnUITool::singleButtonAlert(markup, markup, "OK"); },
         [&](QMessageBox* box) {
           // findChild looks each label up by its object name; if either is not found, that name's
           // case fails.
           for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
             auto* label = box->findChild<QLabel*>(name);
             ASSERT_TRUE(label) << name;
             EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
             EXPECT_EQ(label->text(), markup) << name;
             EXPECT_FALSE(label->openExternalLinks()) << name;
           }
           press("OK")(box);
         });
}

// Files named by an alert: a path of usual length on one line of its own, a very long one cut in the middle
// so that where it starts and the file's name stay, and the whole paths in the tooltip once one was cut.
TEST(Alert, PathsStandOneALineAndOnlyALongOneIsCutInTheMiddle) {
  const QString text = "These files could not be deleted and stay on disk:";
  const QString usual = "/home/someone/Videos/Quillon/Converted/Harbour at night 2024-05-01.mp4";
  QString longest = "/home/someone/";
  // Twelve folder segments make this path long enough that the alert cuts it, while usual is left
  // whole.
  for (int i = 0; i < 12; ++i) longest += QString("a folder of its own %1/").arg(i);
  longest += "the end.mp4";
  const struct {
    const char* what;
    QStringList paths;
    bool cut;
  } cases[] = {
      {"one usual path", {usual}, false},
      {"a usual and a long path", {usual, longest}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer(
        [&] { return OrnUITool::pathListAlert("Notice", text, c.paths, "OK"); },
        [&](QMessageBox* box) {
          auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
          ASSERT_TRUE(label);
          QStringList lines = label->text().split('\n');
          // Each path stands isolated from the words around it.
          for (const QString& line : lines.mid(1)) {
            EXPECT_TRUE(line.startsWith(QChar(0x2068)) && line.endsWith(QChar(0x2069))) << line.toStdString();
          }
          // Strips the first and last character of each path line, the marks checked just above,
          // leaving the path as shown.
          for (qsizetype i = 1; i < lines.size(); ++i) lines[i] = lines[i].mid(1, lines[i].size() - 2);
          ASSERT_EQ(lines.size(), c.paths.size() + 1);
          EXPECT_EQ(lines[0], text);
          EXPECT_EQ(lines[1], usual);
          const QFontMetrics metrics = label->fontMetrics();
          for (const QString& line : lines.mid(1)) {
            // Not wrapped: the label is as wide as the line.
            EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(line)) << line.toStdString();
          }
          if (c.cut) {
            const QString shown = lines[2];
            EXPECT_LT(shown.size(), longest.size());
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith("/home/someone/")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("/the end.mp4")) << shown.toStdString();
            // The tooltip rebuilds the message from the full, isolated paths and is converted from
            // plain text, so nothing in a path is read as markup.
            QStringList whole{text};
            for (const QString& path : c.paths) whole << OrnUITool::isolatedText(path);
            EXPECT_EQ(label->toolTip(), Qt::convertFromPlainText(whole.join("\n")));
          } else {
            EXPECT_EQ(label->toolTip(), "");
          }
          // Even with the long path, the box must fit within the screen's available width.
          EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
          press("OK")(box);
        });
  }
}

TEST(Alert, IconIsTheNamedImageOrElseTheApplicationsIcon) {
  // Shows a one-button alert with the given image name and style and returns both the pixmap and
  // the standard icon the box ended up with.
  const auto iconOf = [](const QString& name, int style) {
    QPixmap pixmap;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answer([&] { return OrnUITool::singleButtonAlert("T", "t", "OK", style, name); },
           [&](QMessageBox* box) {
             pixmap = box->iconPixmap();
             icon = box->icon();
             press("OK")(box);
           });
    return std::make_pair(pixmap, icon);
  };
  EXPECT_FALSE(iconOf("AppIcon", 1).first.isNull());  // the resource the build copies

  // With no window icon, an unknown name falls back to a standard icon chosen by style: 2 gives
  // Critical and 1 gives Information in the checks below.
  const QIcon previous = QApplication::windowIcon();
  QApplication::setWindowIcon(QIcon());
  EXPECT_EQ(iconOf("NoSuchImage", 2).second, QMessageBox::Critical);
  EXPECT_EQ(iconOf("../Info", 1).second, QMessageBox::Information);  // a name is never a path

  // With a window icon set, an unknown name shows that icon instead; the green centre pixel proves
  // the pixmap came from it.
  QPixmap own(32, 32);
  own.fill(Qt::green);
  QApplication::setWindowIcon(QIcon(own));
  const QImage shown = iconOf("NoSuchImage", 1).first.toImage();
  EXPECT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::green));
  // Restores the previous icon so later tests see the application's own.
  QApplication::setWindowIcon(previous);
}

}  // namespace

TEST(Alert, ReturnAndEscapePressTheNamedButtons) {
  struct Case {
    int escapeButton;
    int defaultButton;
    Qt::Key key;
    int want;
  };
  // Each case gives the escape index, the default index, the key and the expected answer. For
  // example, {2, 0, Escape} presses Cancel (1002), and escape -1 with default 1 makes Return
  // choose Keep (1001). A default of 7 leaves Return on the first button (1000).
  const Case cases[] = {
      {2, 0, Qt::Key_Escape, 1002}, {2, 0, Qt::Key_Return, 1000},  {2, 2, Qt::Key_Return, 1002},
      {2, 2, Qt::Key_Escape, 1002}, {-1, 1, Qt::Key_Return, 1001}, {2, 7, Qt::Key_Return, 1000},
  };
  for (const Case& c : cases) {
    const int result = answer(
        [&] {
          return OrnUITool::threeButtonAlert("T", "t", "Remove", "Keep", "Cancel", 0, "AppIcon",
                                             c.escapeButton, c.defaultButton);
        },
        [&](QMessageBox* box) {
          // Where the keyboard focus is, as a user presses it.
          QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, c.key);
        });
    EXPECT_EQ(result, c.want) << c.escapeButton << " " << c.defaultButton << " " << c.key;
  }
}
