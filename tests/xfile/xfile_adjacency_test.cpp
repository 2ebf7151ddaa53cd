// The loader's adjacency: its walk and its pairing by sorting (taken for fans, where the
// walk's time would grow with the square of the fan) give the same neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "platform/d3dx/xfile/xfile_adjacency.h"

namespace {

using xfile::meshbuild::BuildAdjacency;
using xfile::meshbuild::kNoNeighbour;
using xfile::meshbuild::PairByPoints;
using xfile::meshbuild::SparePool;

std::vector<DWORD> Walked(const std::vector<std::uint32_t>& corners, std::uint32_t points)
{
    SparePool pool;
    std::vector<DWORD> adjacency;
    BuildAdjacency(corners.data(), corners.size(), points, adjacency, pool, nullptr);
    return adjacency;
}

std::vector<DWORD> Sorted(const std::vector<std::uint32_t>& corners)
{
    std::vector<DWORD> adjacency(corners.size());
    PairByPoints(corners.data(), corners.size() / 3, adjacency.data());
    return adjacency;
}

// Small meshes over a few points, corners drawn at random: edges three and more faces
// share, edges the same way twice, faces folded onto themselves or with an edge from a
// point to itself, all in every order. Few enough corners per point that BuildAdjacency
// walks.
TEST(XFileAdjacency, SortingPairsEveryOddMeshAsTheWalkDoes)
{
    struct Case {
        std::uint32_t points, most;  // corners drawn from `points`; up to `most` triangles
    };
    const Case kCases[] = {{2, 6}, {3, 12}, {4, 20}, {6, 30}, {12, 40}};
    std::mt19937 random(20261222);
    for (const Case& c : kCases)
        for (int mesh = 0; mesh < 400; ++mesh) {
            std::uint32_t triangles = 1 + random() % c.most;
            std::vector<std::uint32_t> corners(std::size_t{triangles} * 3);
            for (std::uint32_t& corner : corners)
                corner = random() % c.points;
            SCOPED_TRACE(::testing::PrintToString(corners));
            ASSERT_EQ(Sorted(corners), Walked(corners, c.points));
        }
}

// A closed fan of `n` triangles round point 0, its rim 1..n, in the order `order` gives.
std::vector<std::uint32_t> Fan(std::uint32_t n, const std::vector<std::uint32_t>& order)
{
    std::vector<std::uint32_t> corners;
    corners.reserve(std::size_t{n} * 3);
    for (std::uint32_t i : order)
        corners.insert(corners.end(), {0, 1 + i, 1 + (i + 1) % n});
    return corners;
}

// A fan of many triangles, in order and shuffled: each triangle meets the ones before and
// after it on the rim, nothing across the rim. The walk would look through the centre's
// waiting edges for every edge (hours for this fan); the sorting takes well under a second.
TEST(XFileAdjacency, AFanOfManyTrianglesIsPairedInTimeThatDoesNotGrowWithItsSquare)
{
    constexpr std::uint32_t n = 400000;
    std::vector<std::uint32_t> inOrder(n);
    std::iota(inOrder.begin(), inOrder.end(), 0u);
    std::vector<std::uint32_t> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::vector<std::uint32_t>* order : {&inOrder, &shuffled}) {
        std::vector<std::uint32_t> corners = Fan(n, *order);
        std::vector<std::uint32_t> faceOf(n);  // rim step i to its face
        for (std::uint32_t f = 0; f < n; ++f)
            faceOf[(*order)[f]] = f;
        std::vector<DWORD> adjacency = Walked(corners, n + 1);
        ASSERT_EQ(adjacency.size(), corners.size());
        for (std::uint32_t f = 0; f < n; ++f) {
            std::uint32_t i = (*order)[f];
            ASSERT_EQ(adjacency[f * 3], faceOf[(i + n - 1) % n]) << "face " << f;
            ASSERT_EQ(adjacency[f * 3 + 1], kNoNeighbour) << "face " << f;
            ASSERT_EQ(adjacency[f * 3 + 2], faceOf[(i + 1) % n]) << "face " << f;
        }
    }
}

}  // namespace
