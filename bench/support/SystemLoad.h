#pragma once

#include <QString>

#include <memory>
#include <vector>

class QProcess;

namespace tirn::bench {

// The processor and the disk kept busy by other processes, as a desktop's other programs do:
// one busy loop per processor and a writer that writes and syncs a file in `folder` again and
// again. Processes of their own, so that what they write never counts as this process's
// writes. Ends with the object.
class SystemLoad {
public:
    explicit SystemLoad(const QString& folder);
    ~SystemLoad();
    SystemLoad(const SystemLoad&) = delete;
    SystemLoad& operator=(const SystemLoad&) = delete;

    // The processes started (busy loops and the writer).
    int processes() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_file;
};

} // namespace tirn::bench
