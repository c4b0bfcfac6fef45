#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "index.h"
#include "source.h"

// The sources a text is checked against, as read, and the index of those that were read: for
// the window and the command line alike.
namespace sources {

class Library {
public:
    // Replaces the list. A source whose text was indexed before at this min_run keeps its
    // index: only new texts are hashed.
    void set(std::vector<Source> list, int min_run);
    // Adds sources to the list, each in place of one of the same path.
    void add(std::vector<Source> more, int min_run);

    // Every source, those that could not be read included.
    const std::vector<Source>& list() const { return list_; }
    // Of the sources that were read; the index's source s is list()[listed(s)].
    std::shared_ptr<const Index> index() const { return index_; }
    int listed(int s) const { return read_[std::size_t(s)]; }
    // The names of the index's sources, by its numbers.
    QStringList names() const;
    // Whether any source was read: else there is nothing to check against.
    bool any() const { return index_ && index_->size() > 0; }

private:
    void build(int min_run);

    std::vector<Source> list_;
    std::vector<int> read_;
    std::vector<std::shared_ptr<const SourceIndex>> parts_;  // of list_, null when not read
    std::shared_ptr<const Index> index_;
};

}  // namespace sources
