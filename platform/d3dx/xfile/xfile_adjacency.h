// The loader's point table and adjacency over a mesh's triangles, and the pool of spare
// integer storage they take their arrays from. Internal to the mesh builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com.h"
#include "platform/d3dx/xfile/xfile_pages.h"

namespace xfile::meshbuild {

// Storage of integer arrays no longer needed, handed on to arrays made next: its pages
// are mapped already, where a fresh block of the same size would fault them all in again.
class SparePool {
public:
    void Add(std::vector<std::uint32_t>&& v)
    {
        if (v.capacity() != 0)
            spare_.push_back(std::move(v));
    }

    // An empty vector with room for `n` (the smallest spare that fits, else a new one),
    // for an array of `n` elements written next. A new one has its pages mapped in at
    // once; a spare's were mapped by the array it held.
    std::vector<std::uint32_t> Take(std::size_t n)
    {
        std::vector<std::uint32_t> out = TakeAsItIs(n);
        out.clear();
        if (out.capacity() < n) {
            out.reserve(n);
            PrefaultForWrite(out.data(), n * sizeof(std::uint32_t));
        }
        return out;
    }

    // `n` elements of whatever the spare held, for arrays every element of which is
    // written next: only what the spare lacks is cleared.
    std::vector<std::uint32_t> TakeSized(std::size_t n)
    {
        std::vector<std::uint32_t> out = TakeAsItIs(n);
        if (out.capacity() >= n)
            out.resize(n);
        else
            ResizeForWrite(out, n);
        return out;
    }

private:
    std::vector<std::uint32_t> TakeAsItIs(std::size_t n)
    {
        std::size_t best = spare_.size();
        for (std::size_t i = 0; i < spare_.size(); ++i)
            if (spare_[i].capacity() >= n && (best == spare_.size() || spare_[i].capacity() < spare_[best].capacity()))
                best = i;
        std::vector<std::uint32_t> out;
        if (best != spare_.size()) {
            out = std::move(spare_[best]);
            spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
        }
        return out;
    }

    std::vector<std::vector<std::uint32_t>> spare_;
};

// Each file vertex to the lowest-numbered file vertex at the same position; `identity`
// tells whether every vertex is its own point. The table and the result use the pool's
// storage where it has some.
std::vector<std::uint32_t> PointRepresentatives(const float* positions, std::uint32_t count, bool& identity,
                                                SparePool& pool);

// Neighbours across the edges (0-1, 1-2, 2-0) of each triangle, over the point
// representatives of its corners, 0xFFFFFFFF for none. `cornerScratch`, when given, holds
// room for one index per corner, used in place of a pool array.
void BuildAdjacency(const std::uint32_t* corners, std::size_t cornerCount, std::uint32_t pointCount,
                    std::vector<DWORD>& adjacency, SparePool& pool, std::uint32_t* cornerScratch);

constexpr DWORD kNoNeighbour = 0xFFFFFFFFu;
// Looks through waiting edges per edge above which BuildAdjacency pairs by sorting.
constexpr std::uint64_t kWalkBudget = 64;

// BuildAdjacency's pairing by sorting the edges by their points, for `triangles` whole
// triangles: the same neighbours in time that does not grow with a point's valence.
void PairByPoints(const std::uint32_t* corners, std::size_t triangles, DWORD* neighbours);

}  // namespace xfile::meshbuild
