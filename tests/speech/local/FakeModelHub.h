#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

namespace tirn::test {

// A model hub on 127.0.0.1: a repository's listing with sizes and hashes, and its files.
class FakeModelHub {
public:
    struct Options {
        // Each file is sent in pieces of this size with this pause between them.
        size_t pieceSize = 0; // 0: all at once
        std::chrono::milliseconds pause{0};
        bool listHashes = true;
    };

    FakeModelHub();
    explicit FakeModelHub(Options options);

    // Serves `files` (path → content) as repository `id`; `corrupt` paths are listed with
    // the hash of other content.
    void addRepository(const QString& id, const std::map<std::string, std::string>& files,
                       const std::map<std::string, std::string>& corrupt = {});

    QString baseUrl() const { return m_server.baseUrl(); }
    size_t listingRequests(const QString& id) const;
    size_t fileRequests() const;
    FakeHttpServer& server() { return m_server; }

    // A small transducer repository: the four files of a model export.
    static std::map<std::string, std::string> transducerFiles(const std::string& tag = "model");
    // The three files of a Whisper variant's export.
    static std::map<std::string, std::string> whisperFiles(const QString& variant);

private:
    Options m_options;
    FakeHttpServer m_server;
};

} // namespace tirn::test
