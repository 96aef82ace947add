// How many served files hold an open descriptor at once.  A document
// keeps its descriptor (and the readers reading through it) while it is
// in use and a while after; when more documents are open than the budget
// allows, the ones least recently used that no request is reading close,
// and open again when next asked.  A document in use is never closed, so
// the budget may be overrun for as long as requests hold more documents
// than it (at most one per worker).
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ssfview {

class Document;

class FileBudget {
public:
    explicit FileBudget(size_t most) : most_(most < 1 ? 1 : most) {}

    // The document opened its descriptor; others close while over budget.
    void Opened(const std::shared_ptr<Document>& document);
    // The document was used: the last to be closed.
    void Used(const Document* document);
    // The document closed its descriptor (or is going away).
    void Closed(const Document* document);

private:
    const size_t most_;
    std::mutex mutex_;
    std::list<std::weak_ptr<Document>> open_;  // most recently used first
    std::unordered_map<const Document*, std::list<std::weak_ptr<Document>>::iterator> where_;
};

}  // namespace ssfview
