// Linked to the core alone: its libraries are all the core needs (see core_links_no_widgets).
#include "similarity.h"

int main() {
    return similarity::count(QStringLiteral("核心")) == 2 ? 0 : 1;
}
