// The order in which the scene's mesh container processes a built mesh: adjacency,
// weld (flags 0, 0.001 everywhere), adjacency, vertex-cache optimisation, adjacency,
// validation (cleaning a copy when it fails), progressive mesh down to 50 faces, then
// the base level optimised (the container makes that level's adjacency only when asked
// for it). Shared by tests and the benchmark.
#pragma once

#include <chrono>

#include "platform/d3dx9mesh.h"

namespace sequence {

struct StepTimes {
    double weld = 0, optimize = 0, progressive = 0, optimizeBase = 0;  // seconds, adjacency rebuilds included
};

inline double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline HRESULT Rebuild(ID3DXBaseMesh* mesh, ID3DXBuffer** adjacency)
{
    SafeRelease(*adjacency);
    HRESULT hr = D3DXCreateBuffer(mesh->GetNumFaces() * 12, adjacency);
    if (FAILED(hr))
        return hr;
    return mesh->GenerateAdjacency(0.001f, static_cast<DWORD*>((*adjacency)->GetBufferPointer()));
}

// Consumes `mesh` (released) and answers the progressive mesh.
inline HRESULT RunSceneSequence(ID3DXMesh* mesh, DWORD minFaces, ID3DXPMesh** out, StepTimes* times)
{
    *out = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    auto start = std::chrono::steady_clock::now();
    HRESULT hr = Rebuild(mesh, &adjacency);
    if (SUCCEEDED(hr)) {
        D3DXWELDEPSILONS eps;
        float* all = reinterpret_cast<float*>(&eps);
        for (size_t i = 0; i < sizeof eps / sizeof(float); ++i)
            all[i] = 0.001f;
        DWORD* adj = static_cast<DWORD*>(adjacency->GetBufferPointer());
        D3DXWeldVertices(mesh, 0, &eps, adj, adj, nullptr, nullptr);
        hr = Rebuild(mesh, &adjacency);
    }
    times->weld = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (SUCCEEDED(hr)) {
        DWORD* adj = static_cast<DWORD*>(adjacency->GetBufferPointer());
        if (SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj, adj, nullptr, nullptr)))
            hr = Rebuild(mesh, &adjacency);
    }
    times->optimize = Seconds(start);
    start = std::chrono::steady_clock::now();
    ID3DXPMesh* pmesh = nullptr;
    if (SUCCEEDED(hr)) {
        ID3DXMesh* input = mesh;
        ID3DXBuffer* inputAdjacency = adjacency;
        input->AddRef();
        inputAdjacency->AddRef();
        DWORD* adj = static_cast<DWORD*>(adjacency->GetBufferPointer());
        if (FAILED(D3DXValidMesh(mesh, adj, nullptr))) {
            SafeRelease(input);
            SafeRelease(inputAdjacency);
            hr = D3DXCreateBuffer(adjacency->GetBufferSize(), &inputAdjacency);
            if (SUCCEEDED(hr))
                hr = D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, adj, &input,
                                   static_cast<DWORD*>(inputAdjacency->GetBufferPointer()), nullptr);
        }
        if (SUCCEEDED(hr))
            hr = D3DXGeneratePMesh(input, static_cast<DWORD*>(inputAdjacency->GetBufferPointer()), nullptr, nullptr,
                                   minFaces, D3DXMESHSIMP_FACE, &pmesh);
        SafeRelease(input);
        SafeRelease(inputAdjacency);
    }
    SafeRelease(mesh);
    times->progressive = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (SUCCEEDED(hr))
        pmesh->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, nullptr);  // the scene goes on without it, too
    times->optimizeBase = Seconds(start);
    SafeRelease(adjacency);
    if (FAILED(hr)) {
        SafeRelease(pmesh);
        return hr;
    }
    *out = pmesh;
    return S_OK;
}

}  // namespace sequence
