// The budget's bookkeeping is under its own mutex, and a document's
// closing under the document's: the two are never held together (a
// document closing tells the budget after letting go of its own), so no
// order between them can deadlock.
#include "file_budget.h"

#include <vector>

#include "document.h"

namespace ssfview {

void FileBudget::Opened(const std::shared_ptr<Document>& document) {
    std::vector<std::shared_ptr<Document>> candidates;
    size_t toClose = 0;
    {
        std::lock_guard lock(mutex_);
        if (where_.count(document.get()) == 0) {
            open_.push_front(document);
            where_[document.get()] = open_.begin();
        }
        size_t over = open_.size() > most_ ? open_.size() - most_ : 0;
        if (over == 0) return;
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (std::shared_ptr<Document> d = it->lock(); d && d != document)
                candidates.push_back(std::move(d));
        toClose = over;
    }
    // Least recently used first; one in use is passed over.
    size_t closed = 0;
    for (size_t i = 0; i < candidates.size() && closed < toClose; ++i)
        closed += candidates[i]->CloseIfIdle() ? 1 : 0;
}

void FileBudget::Used(const Document* document) {
    std::lock_guard lock(mutex_);
    auto it = where_.find(document);
    if (it != where_.end()) open_.splice(open_.begin(), open_, it->second);
}

void FileBudget::Closed(const Document* document) {
    std::lock_guard lock(mutex_);
    auto it = where_.find(document);
    if (it == where_.end()) return;
    open_.erase(it->second);
    where_.erase(it);
}

}  // namespace ssfview
