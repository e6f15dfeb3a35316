# Precompiled headers: most of a translation unit's time goes into parsing the same Qt, QCoro
# and standard headers, so each target parses them once. Only headers without side effects on
# the code that follows (no X11, no macros of our own) belong here; the core list never names
# Qt Widgets, which the core library does not link.
set(TIRN_PCH_CORE
  <algorithm> <functional> <memory> <optional> <vector> <chrono> <mutex>
  <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QSet> <QUuid> <QDateTime>
  <QUrl> <QFile> <QFileInfo> <QDir> <QTimer> <QPointer>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QJsonValue>
  <qcoro/qcorotask.h>)
set(TIRN_PCH_WIDGETS <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout> <QPainter>)
set(TIRN_PCH_TESTS <gtest/gtest.h>)

# tirn_precompile(target [WIDGETS] [TESTS])
function(tirn_precompile target)
  cmake_parse_arguments(P "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers ${TIRN_PCH_CORE})
  if(P_WIDGETS)
    list(APPEND headers ${TIRN_PCH_WIDGETS})
  endif()
  if(P_TESTS)
    list(APPEND headers ${TIRN_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
