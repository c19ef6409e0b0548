#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// Apple property lists (XML and binary) as Qt values, each kind kept distinct:
//   string  -> QString          integer -> qint64 (QMetaType::LongLong)
//   real    -> double           bool    -> bool
//   date    -> QDateTime (UTC)  data    -> QByteArray
//   array   -> QVariantList     dict    -> QVariantMap
// Callers test a value's type id and never convert: QVariant(2.7).toInt() is 3, and "14" converts to 14.
namespace PropertyList {

enum class Format { Xml, Binary };

std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr);
std::optional<QVariant> read(const QString& path, QString* error = nullptr);

std::optional<QByteArray> toData(const QVariant& value, Format format = Format::Xml,
                                 QString* error = nullptr);
// Writes through a temporary file and a rename, so a reader never sees half a list.
bool write(const QVariant& value, const QString& path, Format format = Format::Xml, QString* error = nullptr);

// The root of a file as a dictionary; empty when missing, unreadable or not a dictionary.
QVariantMap readDictionary(const QString& path);

// Type tests without conversion.
bool isString(const QVariant& v);
bool isInteger(const QVariant& v);
bool isReal(const QVariant& v);
bool isBool(const QVariant& v);
bool isArray(const QVariant& v);
bool isDictionary(const QVariant& v);

}  // namespace PropertyList
