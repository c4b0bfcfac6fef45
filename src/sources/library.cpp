/*
 * Keeps a list of sources and one combined index over those that were read. Additions are merged
 * by path, then go through the same replacement step, which carries over matching per-source
 * indexes before the build makes the rest. The list and its parts stay parallel.
 */
#include "library.h"

#include <algorithm>

namespace sources {

void Library::set(std::vector<Source> list, int min_run) {
    std::vector<std::shared_ptr<const SourceIndex>> old = std::move(parts_);
    std::vector<Source> before = std::move(list_);
    list_ = std::move(list);
    parts_.assign(list_.size(), nullptr);
    // The same text at the same min_run keeps its index.
    for (std::size_t i = 0; i < list_.size(); ++i) {
        for (std::size_t j = 0; j < before.size(); ++j) {
            // old[j] is null for a source that was not read, so it is tested before min_run() is
            // called on it.
            if (old[j] && old[j]->min_run() == min_run && before[j].text == list_[i].text &&
                before[j].page_starts == list_[i].page_starts) {
                parts_[i] = old[j];
                break;
            }
        }
    }
    build(min_run);
}

void Library::add(std::vector<Source> more, int min_run) {
    std::vector<Source> list = list_;
    for (Source& s : more) {
        // The search also covers entries just appended, so of two new sources with one path the
        // later wins.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&s](const Source& o) { return o.path == s.path; });
        if (same != list.end()) {
            *same = std::move(s);
        } else {
            list.push_back(std::move(s));
        }
    }
    set(std::move(list), min_run);
}

QStringList Library::names() const {
    QStringList out;
    for (const int i : read_) out << list_[std::size_t(i)].name;
    return out;
}

void Library::build(int min_run) {
    read_.clear();
    std::vector<std::shared_ptr<const SourceIndex>> parts;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const Source& s = list_[i];
        if (s.state != Source::State::Read) {
            parts_[i] = nullptr;
            continue;
        }
        if (!parts_[i])
            parts_[i] = std::make_shared<const SourceIndex>(s.text, s.page_starts, min_run);
        // read_ and parts grow together: for entries read, failed, read, read_ is {0, 2}, and
        // source 1 of the index is list entry 2.
        read_.push_back(int(i));
        parts.push_back(parts_[i]);
    }
    index_ = std::make_shared<const Index>(std::move(parts));
}

}  // namespace sources
