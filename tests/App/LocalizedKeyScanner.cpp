#include "LocalizedKeyScanner.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "Platform/StringTable.h"

namespace LocalizedKeyScanner {

namespace {

QString unescape(const QString& literal) {
  QString out;
  for (qsizetype i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) {
      const QChar next = literal[++i];
      out.append(next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next);
    } else {
      out.append(literal[i]);
    }
  }
  return out;
}

}  // namespace

QMap<QString, QString> scan(const QString& root, const QStringList& folders) {
  static const QRegularExpression call(
      R"re(localizedString\s*\(\s*(?:QStringLiteral\s*\(\s*|QString\s*\(\s*|u8)?"((?:[^"\\]|\\.)*)")re");
  QMap<QString, QString> keys;
  for (const QString& folder : folders) {
    QDirIterator it(root + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      auto matches = call.globalMatch(text);
      while (matches.hasNext()) {
        const auto m = matches.next();
        const QString key = unescape(m.captured(1));
        if (!keys.contains(key)) {
          const int line = static_cast<int>(text.left(m.capturedStart()).count('\n')) + 1;
          keys.insert(key, path.mid(root.size() + 1) + ":" + QString::number(line));
        }
      }
    }
  }
  return keys;
}

QSet<QString> tableKeys(const QString& path, QString* error) {
  auto table = StringTable::load(path, error);
  if (!table) return {};
  const QStringList list = table->keys();
  return QSet<QString>(list.begin(), list.end());
}

QStringList listFile(const QString& path) {
  QFile file(path);
  QStringList out;
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (!line.isEmpty() && !line.startsWith('#')) out.append(line);
  }
  return out;
}

}  // namespace LocalizedKeyScanner
