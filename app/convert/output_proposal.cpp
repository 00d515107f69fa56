/*
 * Reads a path's upper-cased extension to classify inputs, and proposes an output name by
 * appending a suffix chosen from the job's title.
 */
#include "app/convert/output_proposal.h"

#include <QFileInfo>

namespace quorlane::app {

QString upperExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // Only the file name is searched, so a dot in a folder name is never taken for one:
  // "clip.tar.mp4" gives ".MP4", "a.b/clip" gives empty.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toUpper();
}

bool isQuickTimeInput(const QString& path) {
  const QString extension = upperExtension(path);
  return extension == QLatin1String(".MOV") || extension == QLatin1String(".MP4") ||
         extension == QLatin1String(".SWF");
}

bool isRefusedByDivx(const QString& path) {
  const QString extension = upperExtension(path);
  return extension == QLatin1String(".MOV") || extension == QLatin1String(".SWF");
}

QString proposedOutput(const QString& input, const QString& title, bool useQuickTime) {
  // useQuickTime is tested first, so it gives ".avi" whatever the title says.
  if (useQuickTime) return input + QStringLiteral(".avi");
  if (title.startsWith(QLatin1String("AVI"), Qt::CaseInsensitive)) return input + QStringLiteral(".mpg");
  if (title.startsWith(QLatin1String("ALL"), Qt::CaseInsensitive)) return input + QStringLiteral(".avi");
  return QString();
}

}  // namespace quorlane::app
