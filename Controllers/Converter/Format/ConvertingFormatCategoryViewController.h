#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "Controllers/Converter/Format/ConverterFormatCategoryDD.h"
#include "Controllers/Converter/Format/ConverterFormatDetailDD.h"
#include "Controllers/SuperViewController.h"
#include "Services/Format/ConverterFormatInfo.h"

class QScrollArea;
class QVBoxLayout;

// The picker's second page, shared by its video, audio and device tabs: the categories of one word of the
// catalogue on the left, the formats of the chosen category on the right. The page keeps both lists, the
// word and the highlighted rows between showings and tab switches. Main thread only.
class ConvertingFormatCategoryViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit ConvertingFormatCategoryViewController(QWidget* parent = nullptr);
  ~ConvertingFormatCategoryViewController() override;

  QPointer<QWidget> leftTableView;
  QPointer<QScrollArea> leftScrollView;
  QPointer<QWidget> rightTableView;
  QPointer<QScrollArea> rightScrollView;
  std::unique_ptr<ConverterFormatCategoryDD> leftTableDD;
  std::unique_ptr<ConverterFormatDetailDD> rightTableDD;
  std::unique_ptr<ConverterFormatInfo> converterFormatInfo;
  QString category;

  virtual void setupAppearance();
  // Lists the categories of a word ("Video", "Audio", "Device") read afresh from the catalogue; the
  // right-hand list stays as it was.
  virtual void load(const QString& category);
  virtual void selectCategory(int row);
  virtual void showFormats(const QString& categoryTitle);
  // Chooses the format of a row of the right-hand list.
  virtual void selectFormat(int row);
  // The right-hand list's action for a press on a row.
  void rightTableSelectRow(int row);

 private:
  QVBoxLayout* leftList_ = nullptr;
  QVBoxLayout* rightList_ = nullptr;
};
