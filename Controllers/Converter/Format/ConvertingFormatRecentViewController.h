#pragma once

#include <QList>
#include <QPointer>
#include <memory>

#include "Controllers/Converter/Format/ConverterFormatDetailDD.h"
#include "Controllers/SuperViewController.h"
#include "Services/Format/FormatDetail.h"

class QScrollArea;
class QVBoxLayout;

// The picker's first page: the formats chosen before, newest first, read afresh at every appearance.
// Main thread only.
class ConvertingFormatRecentViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit ConvertingFormatRecentViewController(QWidget* parent = nullptr);
  ~ConvertingFormatRecentViewController() override;

  QPointer<QScrollArea> scrollView;
  QPointer<QWidget> tableView;
  std::unique_ptr<ConverterFormatDetailDD> tableDD;
  QList<FormatDetail> recentlyUsedFormatList;

  virtual void loadRecentFormats();
  virtual void setupAppearance();
  virtual void reloadTable();
  // Chooses the format of a row of the list.
  virtual void selectRow(int row);

 protected:
  void viewWillAppear() override;

 private:
  QVBoxLayout* list_ = nullptr;
};
