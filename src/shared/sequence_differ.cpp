#include "shared/sequence_differ.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace mirla {
namespace {

struct Block {
    std::size_t i, j, k;
};

// Finds longest matching blocks over word ids, reusing its run-length rows across ranges.
class BlockFinder {
  public:
    BlockFinder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::unordered_map<std::string_view, std::size_t> ids;
        const auto id_of = [&ids](const std::string& word) {
            return ids.try_emplace(word, ids.size()).first->second;
        };
        for (const auto& word : b) _b.push_back(id_of(word));
        for (const auto& word : a) _a.push_back(id_of(word));
        _positions_in_b.resize(ids.size());
        for (std::size_t j = 0; j < _b.size(); ++j) _positions_in_b[_b[j]].push_back(j);
        _run.assign(_b.size() + 1, 0);
        _next_run.assign(_b.size() + 1, 0);
    }

    std::size_t size_a() const { return _a.size(); }
    std::size_t size_b() const { return _b.size(); }

    // The longest run a[i..i+k) == b[j..j+k) inside the ranges; among the longest the one with the
    // smallest i, then the smallest j. k is 0 when the ranges share no word.
    Block longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        Block best{alo, blo, 0};
        // _run[j + 1] is the length of the common run ending at a[i - 1] and b[j]; it is only ever set
        // inside the range, so a run never reaches back past blo. Scanning i upwards and taking only
        // strictly longer runs keeps the earliest one on ties.
        for (std::size_t i = alo; i < ahi; ++i) {
            const auto& positions = _positions_in_b[_a[i]];
            for (auto it = std::lower_bound(positions.begin(), positions.end(), blo);
                 it != positions.end() && *it < bhi; ++it) {
                const std::size_t j = *it;
                const std::size_t k = _run[j] + 1;
                _next_run[j + 1] = k;
                _touched_next.push_back(j + 1);
                if (k > best.k) best = {i + 1 - k, j + 1 - k, k};
            }
            for (std::size_t t : _touched) _run[t] = 0;
            _touched.swap(_touched_next);
            _touched_next.clear();
            _run.swap(_next_run);
        }
        for (std::size_t t : _touched) _run[t] = 0;
        _touched.clear();
        return best;
    }

  private:
    std::vector<std::size_t> _a, _b;
    std::vector<std::vector<std::size_t>> _positions_in_b;
    std::vector<std::size_t> _run, _next_run, _touched, _touched_next;
};

std::vector<Block> matching_blocks(BlockFinder& finder) {
    struct Range {
        std::size_t alo, ahi, blo, bhi;
    };
    std::vector<Block> blocks;
    // An explicit stack: long texts with many small edits would recurse deeply.
    std::vector<Range> pending{{0, finder.size_a(), 0, finder.size_b()}};
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        const Block m = finder.longest(r.alo, r.ahi, r.blo, r.bhi);
        if (m.k == 0) continue;
        blocks.push_back(m);
        if (r.alo < m.i && r.blo < m.j) pending.push_back({r.alo, m.i, r.blo, m.j});
        if (m.i + m.k < r.ahi && m.j + m.k < r.bhi) pending.push_back({m.i + m.k, r.ahi, m.j + m.k, r.bhi});
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& x, const Block& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });

    // Every block found is maximal, so without junk words two blocks never touch; the merge keeps the
    // equal opcodes whole should the matching ever change.
    std::vector<Block> merged;
    for (const Block& m : blocks) {
        if (!merged.empty() && merged.back().i + merged.back().k == m.i &&
            merged.back().j + merged.back().k == m.j) {
            merged.back().k += m.k;
        } else {
            merged.push_back(m);
        }
    }
    merged.push_back({finder.size_a(), finder.size_b(), 0});
    return merged;
}

}  // namespace

std::vector<Opcode> word_opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    BlockFinder finder(a, b);
    std::vector<Opcode> opcodes;
    std::size_t i = 0, j = 0;
    for (const Block& m : matching_blocks(finder)) {
        if (i < m.i && j < m.j) {
            opcodes.push_back({Opcode::Kind::replace, i, m.i, j, m.j});
        } else if (i < m.i) {
            opcodes.push_back({Opcode::Kind::remove, i, m.i, j, m.j});
        } else if (j < m.j) {
            opcodes.push_back({Opcode::Kind::insert, i, m.i, j, m.j});
        }
        if (m.k > 0) opcodes.push_back({Opcode::Kind::equal, m.i, m.i + m.k, m.j, m.j + m.k});
        i = m.i + m.k;
        j = m.j + m.k;
    }
    return opcodes;
}

}  // namespace mirla
