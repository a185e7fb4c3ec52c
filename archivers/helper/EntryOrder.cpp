/*
 * Dresses entries up as zip directory records, so that the zip planner's verdict on their names
 * can be used without a zip archive.
 */
#include "EntryOrder.h"

#include "ZipEntryPlan.h"

EntryOrder OrderOfEntries(const std::vector<EntryInfo>& entries, NamePolicy policy) {
    // The zip planner judges names alone when every entry is stored data
    // of its declared size at a distinct place.
    std::vector<ZipListedEntry> listed;
    std::vector<ZipDataEntry> data;
    listed.reserve(entries.size());
    data.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZipListedEntry item;
        item.info = entries[i];
        // An unknown size is negative and would become a huge number in the unsigned cast below,
        // so it counts as 0.
        item.info.size = entries[i].size >= 0 ? entries[i].size : 0;
        ZipDataEntry where;
        where.name = item.info.rawName;
        where.size = static_cast<std::uint64_t>(item.info.size);
        where.compressedSize = where.size;
        where.localHeaderOffset = i;
        listed.push_back(std::move(item));
        data.push_back(std::move(where));
    }
    EntryOrder order;
    order.superseded.assign(entries.size(), false);
    ZipPlan plan;
    // Flags are matched to entries by index, which needs one planned entry for each given one.
    // Otherwise everything goes in order and nothing is marked superseded.
    if (!MakeZipPlan(std::move(listed), std::move(data), plan, policy) ||
        plan.entries.size() != entries.size()) {
        order.inOrder = true;
        return order;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        order.superseded[i] = plan.entries[i].superseded;
    }
    order.inOrder = plan.inOrder;
    return order;
}
