#include "Controllers/SuperViewController.h"

#include <QHideEvent>
#include <QShowEvent>

#include "Platform/NotificationCenter.h"

SuperViewController::SuperViewController(QWidget* parent) : QWidget(parent) {
  // Any sender: the menu is the usual one, but whoever announces a new language is to be heard.
  NotificationCenter::defaultCenter().addObserver(
      this, QStringLiteral("changeLanguage"), nullptr,
      [this](const NotificationCenter::Notification&) { languageDidChange(); });
}

SuperViewController::~SuperViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void SuperViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) viewWillAppear();
}

void SuperViewController::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;
  viewWillDisappear();
  viewDidDisappear();
}
