// Interface files, the line view and the row view.
#include <gtest/gtest.h>

#include <QPushButton>

#include "OrnUITools/CustomTableRowView.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/LineView.h"
#include "OrnUITools/LoadableView.h"
#include "ScopedResources.h"

namespace {

// A Qt Designer interface file: a 120 x 40 root named Row holding a HoverButton and two 1-pixel
// LineViews. Only the second LineView sets the colorHex and alpha properties, and the
// customwidgets block tells the loader which toolkit classes to build.
const QByteArray kRowUi = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Row</class>
 <widget class="QWidget" name="Row">
  <property name="geometry"><rect><x>0</x><y>0</y><width>120</width><height>40</height></rect></property>
  <widget class="HoverButton" name="removeButton">
   <property name="geometry"><rect><x>4</x><y>4</y><width>60</width><height>24</height></rect></property>
   <property name="text"><string>Remove</string></property>
  </widget>
  <widget class="LineView" name="plainLine">
   <property name="geometry"><rect><x>0</x><y>38</y><width>120</width><height>1</height></rect></property>
  </widget>
  <widget class="LineView" name="redLine">
   <property name="geometry"><rect><x>0</x><y>39</y><width>120</width><height>1</height></rect></property>
   <property name="colorHex"><string>FF0000</string></property>
   <property name="alpha"><double>0.5</double></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>HoverButton</class><extends>QPushButton</extends><header>OrnUITools/HoverButton.h</header></customwidget>
  <customwidget><class>LineView</class><extends>QWidget</extends><header>OrnUITools/LineView.h</header></customwidget>
 </customwidgets>
</ui>
)";

class LoadableViewTest : public ::testing::Test {
 protected:
  // Copies the real style list from the build resources into the scoped folder, so named colours
  // resolve, and writes the test's interface files beside it.
  void SetUp() override {
    // The real style list, in a resources folder that also holds the interface files.
    QFile real(QStringLiteral(QUILLON_BUILD_RESOURCES) + "/QuillonUI.plist");
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    ASSERT_TRUE(resources.write("QuillonUI.plist", real.readAll()));
    ASSERT_TRUE(resources.write("Row.ui", kRowUi));
    // This file stops in the middle of an attribute, so parsing it must fail.
    ASSERT_TRUE(resources.write("Broken.ui", "<ui version=\"4.0\"><widget class="));
  }
  // Built before SetUp runs, so the folder and its info values exist when the files are written.
  ScopedResources resources{{{"CFBundleIdentifier", "org.quillon.Quillon"}, {"File Name", "Quillon"}}};
};

TEST_F(LoadableViewTest, LoadsAFileIntoTheViewAndPinsItToTheEdges) {
  QWidget host;
  host.resize(300, 50);
  host.show();  // a hidden widget hears of its new size only when shown
  // load returns true on success and adds the file's root widget as a child pinned to the host.
  // The resize below checks that the pin follows the host from 300 x 50 to 500 x 80.
  ASSERT_TRUE(LoadableView::load(&host, "Row"));
  auto* row = host.findChild<QWidget*>("Row");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->parentWidget(), &host);
  EXPECT_EQ(row->geometry(), host.rect());
  host.resize(500, 80);
  EXPECT_EQ(row->geometry(), QRect(0, 0, 500, 80));

  // The toolkit's classes are made and woken as the file names them.
  auto* remove = host.findChild<HoverButton*>("removeButton");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->text(), "Remove");
  // A HoverButton's layer is its animating layer. The pointer is cast to the Layer base so the two
  // shared pointers can be compared.
  EXPECT_EQ(layer(remove), std::static_pointer_cast<Layer>(remove->animateLayer()));

  auto* plain = host.findChild<LineView*>("plainLine");
  auto* red = host.findChild<LineView*>("redLine");
  ASSERT_TRUE(plain && red);
  ASSERT_TRUE(layer(plain) && layer(red));
  // The plain line sets no colour, so it takes LineViewColor from the style list. The red line's
  // FF0000 at alpha 0.5 gives red at half opacity.
  EXPECT_EQ(layer(plain)->backgroundColor(), getColor("LineViewColor"));
  EXPECT_EQ(layer(red)->backgroundColor(), QColor::fromRgbF(1, 0, 0, 0.5));

  // A change waits for the next settingUI().
  red->setColorHex("0000FF");
  EXPECT_EQ(layer(red)->backgroundColor(), QColor::fromRgbF(1, 0, 0, 0.5));
  // Both the hex and the alpha are changed before settingUI runs, and the call applies them
  // together: 0000FF at alpha 1 equals opaque blue.
  red->setAlpha(1);
  red->settingUI();
  EXPECT_EQ(layer(red)->backgroundColor(), QColor(Qt::blue));
}

TEST_F(LoadableViewTest, AFileThatDoesNotLoadAddsNothing) {
  // The names cover an absent file, the truncated file, a name with a parent step, and an empty
  // name. Each must return false and leave the host with no child widgets.
  for (const char* name : {"Missing", "Broken", "../Row", ""}) {
    QWidget host;
    EXPECT_FALSE(LoadableView::load(&host, name)) << name;
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty()) << name;
  }
}

TEST_F(LoadableViewTest, AddPinsAViewInsideItsContainer) {
  QWidget container;
  container.resize(200, 100);
  container.show();
  auto* view = new QWidget;
  // add parents the view to the container and keeps its geometry equal to the container's rect,
  // checked again after the resize to 50 x 60.
  LoadableView::add(view, &container);
  EXPECT_EQ(view->parentWidget(), &container);
  EXPECT_EQ(view->geometry(), container.rect());
  container.resize(50, 60);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 50, 60));
}

TEST_F(LoadableViewTest, ViewsMadeInCodeWaitForTheirCreator) {
  LineView line;
  // A LineView built in code has no layer until settingUI is called on it.
  EXPECT_FALSE(layer(&line));
  line.settingUI();
  EXPECT_EQ(layer(&line)->backgroundColor(), getColor("LineViewColor"));

  CustomTableRowView row;
  // The row's selection colour starts as white until it is set.
  EXPECT_EQ(row.tableSelectColor(), QColor(Qt::white));
  row.setTableSelectColor(Qt::red);
  EXPECT_EQ(row.tableSelectColor(), QColor(Qt::red));
}

}  // namespace
