#pragma once

#include <QString>
#include <QWidget>

#include "OrnUITools/NibAwaking.h"

// A plain separator filled with one colour: colorHex at alpha when colorHex is set, else the style list's
// "LineViewColor". Coloured when it wakes from an interface file, or when its creator calls settingUI().
class LineView : public QWidget, public NibAwaking {
  Q_OBJECT
  Q_PROPERTY(QString colorHex READ colorHex WRITE setColorHex)
  Q_PROPERTY(double alpha READ alpha WRITE setAlpha)

 public:
  explicit LineView(QWidget* parent = nullptr);

  virtual QString colorHex() const;
  virtual void setColorHex(const QString& hex);
  virtual double alpha() const;
  virtual void setAlpha(double alpha);
  // Colours the view now (a later change of colorHex or alpha waits for the next call).
  virtual void settingUI();

  void awakeFromNib() override;

 private:
  QString colorHex_;
  double alpha_ = 1.0;
};
