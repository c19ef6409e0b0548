#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <optional>

#include "Fetchora/Download/DescriptionTable.h"
#include "Fetchora/Download/DownloadPlan.h"

// A page's description as the program takes it: its text read once into the table the analysis keeps, and a
// download's processes cut out of that text.
namespace DescribedPage {

inline Fetchora::DescriptionTable tableOf(const QByteArray& text) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  Fetchora::AnalysisTables analysis;
  Fetchora::AnalysisTables::read(buffer, &analysis);
  return analysis.top;
}

inline QByteArray textOf(const QJsonObject& page) {
  return QJsonDocument(page).toJson();
}

// The plan of a download of the page's text; none when the text cannot be read.
inline std::optional<Fetchora::DownloadPlan> planOf(const QByteArray& text,
                                                    const Fetchora::DownloadPlan::Choice& choice,
                                                    const QStringList& subtitleArguments = {},
                                                    const QString& workFolder = QStringLiteral("work")) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return Fetchora::DownloadPlan::make(tableOf(text), buffer, choice, workFolder, subtitleArguments);
}

inline Fetchora::DownloadPlan planOf(const QJsonObject& page, const Fetchora::DownloadPlan::Choice& choice,
                                     const QStringList& subtitleArguments = {}) {
  return planOf(textOf(page), choice, subtitleArguments).value_or(Fetchora::DownloadPlan());
}

inline QHash<QString, Fetchora::DownloadPlan::Format> formatsOf(const QJsonObject& page) {
  return Fetchora::DownloadPlan::formatsIn(tableOf(textOf(page)));
}

}  // namespace DescribedPage
