// D3DX meshes: buffers, meshes with attribute tables, progressive meshes and the
// mesh operations (adjacency, weld, validate, clean, simplify, optimise, normals).
// Implemented in platform/d3dx/mesh.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9math.h"

// Defines the types, flags and calls for building a mesh, repairing it and reducing its detail. A
// mesh is created, its vertex, index and attribute buffers are filled between lock and unlock
// calls, and adjacency is then generated from the finished geometry. That adjacency array, three
// DWORDs per face, is passed on through welding, cleaning, validation and optimising, and the
// steps that reorder or split geometry can write an updated one. Cleaned and validated geometry
// goes into the progressive mesh, which shares the base interface and so draws like an ordinary
// one. Results handed back through interface double pointers are COM references the caller
// releases.
struct ID3DXBuffer;
struct ID3DXBaseMesh;
struct ID3DXMesh;
struct ID3DXPMesh;
typedef ID3DXBuffer* LPD3DXBUFFER;
typedef ID3DXBaseMesh* LPD3DXBASEMESH;
typedef ID3DXMesh* LPD3DXMESH;
typedef ID3DXPMesh* LPD3DXPMESH;

DEFINE_PLATFORM_GUID(IID_ID3DXBuffer, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02);
DEFINE_PLATFORM_GUID(IID_ID3DXBaseMesh, 0x7ed943dd, 0x52e8, 0x40b5, 0xa8, 0xd8, 0x76, 0x68, 0x5c, 0x40, 0x63, 0x30);
DEFINE_PLATFORM_GUID(IID_ID3DXMesh, 0x4020e5c2, 0x1403, 0x4929, 0x88, 0x3f, 0xe2, 0xe8, 0x49, 0xfa, 0xc1, 0x95);
DEFINE_PLATFORM_GUID(IID_ID3DXPMesh, 0x8875769a, 0xd579, 0x4088, 0xaa, 0xeb, 0x53, 0x4d, 0x1a, 0xd8, 0x4e, 0x96);

#define MAX_FVF_DECL_SIZE 65

// Mesh creation options.
enum _D3DXMESH : DWORD {
    // Chooses 32-bit indices; without it they are 16-bit, so a locked index buffer must be read at
    // the width that GetOptions reports.
    D3DXMESH_32BIT = 0x001,
    D3DXMESH_DONOTCLIP = 0x002,
    D3DXMESH_POINTS = 0x004,
    D3DXMESH_RTPATCHES = 0x008,
    D3DXMESH_NPATCHES = 0x4000,
    D3DXMESH_VB_SYSTEMMEM = 0x010,
    D3DXMESH_VB_MANAGED = 0x020,
    D3DXMESH_VB_WRITEONLY = 0x040,
    D3DXMESH_VB_DYNAMIC = 0x080,
    D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000,
    D3DXMESH_IB_SYSTEMMEM = 0x100,
    D3DXMESH_IB_MANAGED = 0x200,
    D3DXMESH_IB_WRITEONLY = 0x400,
    D3DXMESH_IB_DYNAMIC = 0x800,
    D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000,
    D3DXMESH_VB_SHARE = 0x1000,
    D3DXMESH_USEHWONLY = 0x2000,
    // The combined values set the same choice for both buffers: 0x110 is VB_SYSTEMMEM 0x010 plus
    // IB_SYSTEMMEM 0x100.
    D3DXMESH_SYSTEMMEM = 0x110,
    D3DXMESH_MANAGED = 0x220,
    D3DXMESH_WRITEONLY = 0x440,
    D3DXMESH_DYNAMIC = 0x880,
    D3DXMESH_SOFTWAREPROCESSING = 0x18000,
};

// OptimizeInplace / OptimizeBaseLOD flags.
enum _D3DXMESHOPT : DWORD {
    // These bits lie above all the D3DXMESH ones, so a single flags DWORD can carry both sets
    // without a clash.
    D3DXMESHOPT_COMPACT = 0x01000000,
    D3DXMESHOPT_ATTRSORT = 0x02000000,
    D3DXMESHOPT_VERTEXCACHE = 0x04000000,
    D3DXMESHOPT_STRIPREORDER = 0x08000000,
    D3DXMESHOPT_IGNOREVERTS = 0x10000000,
    D3DXMESHOPT_DONOTSPLIT = 0x20000000,
    D3DXMESHOPT_DEVICEINDEPENDENT = 0x00400000,
};

// D3DXGeneratePMesh options.
enum _D3DXMESHSIMP : DWORD {
    // Decides the unit of D3DXGeneratePMesh's minValue: with VERTEX, 500 is a target of 500
    // vertices, with FACE 500 faces.
    D3DXMESHSIMP_VERTEX = 0x1,
    D3DXMESHSIMP_FACE = 0x2,
};

// D3DXCleanMesh flags.
enum D3DXCLEANTYPE : DWORD {
    D3DXCLEAN_BACKFACING = 0x00000001,
    // A bowtie is a vertex where two fans of triangles touch without sharing an edge.
    // Simplification needs these split as well, so its value is 1 | 2 = 3, while skinning and
    // optimisation stop at 1.
    D3DXCLEAN_BOWTIES = 0x00000002,
    D3DXCLEAN_SKINNING = D3DXCLEAN_BACKFACING,
    D3DXCLEAN_OPTIMIZATION = D3DXCLEAN_BACKFACING,
    D3DXCLEAN_SIMPLIFICATION = D3DXCLEAN_BACKFACING | D3DXCLEAN_BOWTIES,
};

// D3DXWeldVertices flags.
enum _D3DXWELDEPSILONSFLAGS : DWORD {
    // WELDALL merges the vertices that adjacency marks as overlapping without comparing
    // components; WELDPARTIALMATCHES compares them using the tolerances in D3DXWELDEPSILONS.
    D3DXWELDEPSILONS_WELDALL = 0x1,
    D3DXWELDEPSILONS_WELDPARTIALMATCHES = 0x2,
    D3DXWELDEPSILONS_DONOTREMOVEVERTICES = 0x4,
    D3DXWELDEPSILONS_DONOTSPLIT = 0x8,
};

// Per-component tolerances of D3DXWeldVertices: 17 floats.
struct D3DXWELDEPSILONS {
    float Position;
    float BlendWeights;
    float Normal;
    float PSize;
    float Specular;
    float Diffuse;
    float Texcoord[8];
    float Tangent;
    float Binormal;
    float TessFactor;
};

// Per-component weights of D3DXGeneratePMesh.
struct D3DXATTRIBUTEWEIGHTS {
    // The order differs from D3DXWELDEPSILONS: Diffuse comes before Specular here and after it
    // there, so a positional initialiser cannot be copied from one struct to the other.
    float Position;
    float Boundary;
    float Normal;
    float Diffuse;
    float Specular;
    float Texcoord[8];
    float Tangent;
    float Binormal;
};

// One run of faces and vertices sharing an attribute id.
struct D3DXATTRIBUTERANGE {
    // The ranges are half open: FaceStart 10 with FaceCount 4 covers faces 10 to 13, which are
    // indices 30 to 41 of the triangle list.
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    // A plain pointer with no destructor behind it: copying the struct shares the text, so one
    // owner has to free it.
    char* pTextureFilename;
};
typedef D3DXMATERIAL* LPD3DXMATERIAL;

enum D3DXEFFECTDEFAULTTYPE : DWORD {
    D3DXEDT_STRING = 1,
    D3DXEDT_FLOATS = 2,
    D3DXEDT_DWORD = 3,
};

struct D3DXEFFECTDEFAULT {
    char* pParamName;
    // Tells how the bytes at pValue are to be read; D3DXEDT_FLOATS with NumBytes 16 means four
    // floats.
    D3DXEFFECTDEFAULTTYPE Type;
    DWORD NumBytes;
    void* pValue;
};

struct D3DXEFFECTINSTANCE {
    char* pEffectFilename;
    DWORD NumDefaults;
    D3DXEFFECTDEFAULT* pDefaults;
};
typedef D3DXEFFECTINSTANCE* LPD3DXEFFECTINSTANCE;

// Vertex element of a declaration (only what GetDeclaration reports).
struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};

struct ID3DXBuffer : IUnknown {
    // The bytes belong to the buffer object, so the pointer is good only while a reference to it
    // is held. The caller casts it to what the producing call stored, such as DWORDs for a vertex
    // remap or characters for error text.
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// An effect as the mesh container draws it: once per pass.
struct ID3DXEffect : IUnknown {
    // Begin stores the number of passes; each pass is then drawn between BeginPass and EndPass,
    // and End closes the sequence.
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
};
typedef ID3DXEffect* LPD3DXEFFECT;

struct ID3DXBaseMesh : IUnknown {
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) = 0;
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    // The pointer is untyped because the index width depends on D3DXMESH_32BIT. Each face takes
    // three consecutive indices.
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // `table` may be null to ask only for the count.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) = 0;
    // Vertices closer than epsilon count as one point when neighbours are sought. The array must
    // hold 3 * GetNumFaces() entries, 300 for 100 faces; an edge without a neighbour gets
    // 0xFFFFFFFF.
    virtual HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) = 0;
};

struct ID3DXMesh : ID3DXBaseMesh {
    // Gives one DWORD per face, the id that DrawSubset selects by.
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // Reorders faces (and vertices) in place; `adjacencyOut` may be the same array as `adjacencyIn`.
    virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                    ID3DXBuffer** vertexRemap) = 0;
    virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD tableSize) = 0;
};

struct ID3DXPMesh : ID3DXBaseMesh {
    virtual HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone) = 0;
    // Moves the level of detail between the minimum and maximum counts. One edge collapse can
    // remove two faces, so read GetNumFaces back instead of relying on the number asked for.
    virtual HRESULT SetNumFaces(DWORD faces) = 0;
    virtual HRESULT SetNumVertices(DWORD vertices) = 0;
    virtual DWORD GetMaxFaces() = 0;
    virtual DWORD GetMinFaces() = 0;
    virtual DWORD GetMaxVertices() = 0;
    virtual DWORD GetMinVertices() = 0;
    virtual HRESULT Save(void* stream, const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE* effects,
                         DWORD numMaterials) = 0;
    // Produces an ordinary mesh from the current level of detail, so the result can no longer be
    // refined or reduced.
    virtual HRESULT Optimize(DWORD flags, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                             ID3DXMesh** optMesh) = 0;
    virtual HRESULT OptimizeBaseLOD(DWORD flags, DWORD* faceRemap) = 0;
    // Narrows the range of detail itself, unlike SetNumFaces, which only moves within it.
    virtual HRESULT TrimByFaces(DWORD newFacesMin, DWORD newFacesMax, DWORD* faceRemap, DWORD* vertexRemap) = 0;
    virtual HRESULT TrimByVertices(DWORD newVerticesMin, DWORD newVerticesMax, DWORD* faceRemap,
                                   DWORD* vertexRemap) = 0;
    virtual HRESULT GetAdjacency(DWORD* adjacency) = 0;
};

// Adds up the parts the FVF code names: position 12, normal 12 and one two-component texture
// coordinate 8 make 32 bytes.
UINT D3DXGetFVFVertexSize(DWORD fvf);
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD flags, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap);
HRESULT D3DXValidMesh(ID3DXMesh* meshIn, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings);
HRESULT D3DXCleanMesh(D3DXCLEANTYPE cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings);
// vertexWeights, when given, holds one float per vertex of the source mesh.
HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD* adjacency, const D3DXATTRIBUTEWEIGHTS* attributeWeights,
                          const float* vertexWeights, DWORD minValue, DWORD options, ID3DXPMesh** pmesh);
// Writes into the mesh's own vertices, so their format must include a normal.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);

// D3DXERR codes of the mesh and X-file operations.
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_D3DHRESULT(2900u)
#define D3DXERR_INVALIDMESH MAKE_D3DHRESULT(2901u)
#define D3DXERR_CANNOTATTRSORT MAKE_D3DHRESULT(2902u)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_D3DHRESULT(2903u)
#define D3DXERR_TOOMANYINFLUENCES MAKE_D3DHRESULT(2904u)
#ifndef D3DXERR_INVALIDDATA
// The texture header defines the same code under the same guard, so the two can be included in
// either order.
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905u)
#endif
#define D3DXERR_LOADEDMESHASNODATA MAKE_D3DHRESULT(2906u)
#define D3DXERR_DUPLICATENAMEDFRAGMENT MAKE_D3DHRESULT(2907u)
#define D3DXERR_CANNOTREMOVELASTITEM MAKE_D3DHRESULT(2908u)
