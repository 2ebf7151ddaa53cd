// A device that records what the texture loader asks of it, for tests that
// need no GL: CreateTexture makes textures whose levels live in memory (with a
// pitch wider than a row, as real locks have), and the Direct3D object answers
// CheckDeviceFormat from a set of formats.
#pragma once

#include "tools/testkit/null_device.h"
#include "tools/testkit/null_direct3d.h"

#include <set>
#include <vector>

// Fakes the parts of Direct3D 9 that loading a texture touches, with failures and limits set
// through public fields. The device hands out its own FakeDirect3D member, so that object lives
// exactly as long as the device. Textures are heap objects that count references and delete
// themselves, lowering a shared counter so a test can see leaks. Pixels are reached by LockRect
// and given up by UnlockRect, level by level, and calls that have no use here return a fixed
// result.
class FakeTexture final : public IDirect3DTexture9 {
public:
    struct Level {
        UINT width, height, pitch, rows;
        std::vector<BYTE> bytes;
        bool locked = false;
    };
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    std::vector<Level> levels;
    HRESULT lockResult = S_OK;
    ULONG references = 1;
    // Borrowed and may be null; when set, the counter must outlive the texture, because the last
    // Release writes through it.
    int* liveCount = nullptr;

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        // The count is copied to a local because the object, and references with it, is gone after
        // delete this.
        const ULONG left = --references;
        if (left == 0) {
            if (liveCount)
                --*liveCount;
            delete this;
        }
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return DWORD(levels.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return E_NOTIMPL; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXTUREFILTERTYPE(0); }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return E_NOTIMPL; }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return E_NOTIMPL; }
    // Locks a whole level and hands out its memory directly, so writes land in bytes with no copy
    // at unlock. The pointer holds while that vector is not resized.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        // Checked first, so a forced failure leaves the level unlocked and no UnlockRect is owed.
        if (FAILED(lockResult))
            return lockResult;
        // A partial rectangle or a second lock without an unlock between is refused, which makes
        // unbalanced locking show up in a test.
        if (level >= levels.size() || rect != nullptr || levels[level].locked)
            return D3DERR_INVALIDCALL;
        levels[level].locked = true;
        locked->Pitch = INT(levels[level].pitch);
        locked->pBits = levels[level].bytes.data();
        return S_OK;
    }
    HRESULT UnlockRect(UINT level) override
    {
        if (level >= levels.size() || !levels[level].locked)
            return D3DERR_INVALIDCALL;
        levels[level].locked = false;
        return S_OK;
    }
    HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

private:
    // Private, so outside code can neither delete a texture nor put one on the stack; Release
    // stays the one way to end it.
    ~FakeTexture() override = default;
};

class FakeDirect3D final : public NullDirect3D {
public:
    std::set<D3DFORMAT> textureFormats;  // empty: every format

    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override
    {
        *mode = D3DDISPLAYMODE{};
        mode->Width = 1280;
        mode->Height = 1024;
        mode->Format = D3DFMT_X8R8G8B8;
        return S_OK;
    }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return S_OK; }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT adapter, DWORD, D3DRESOURCETYPE type,
                              D3DFORMAT format) override
    {
        // The adapter format has to be the one GetAdapterDisplayMode reports. A wrong question
        // gives D3DERR_INVALIDCALL, distinct from the D3DERR_NOTAVAILABLE of a format that is not
        // in the set.
        if (adapter != D3DFMT_X8R8G8B8 || type != D3DRTYPE_TEXTURE)
            return D3DERR_INVALIDCALL;
        return textureFormats.empty() || textureFormats.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
    }
};

class FakeDevice final : public NullDevice {
public:
    FakeDirect3D direct3d;
    D3DCAPS9 caps{};
    HRESULT createResult = S_OK;
    HRESULT lockResult = S_OK;
    int createCalls = 0;
    int liveTextures = 0;
    struct CreateArgs {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    } lastCreate{};

    FakeDevice()
    {
        caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
        // D3DPTEXTURECAPS_POW2 is left out, so the device claims no power-of-two restriction.
        caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    }

    // Fixed counts: the device belongs to the test that declares it, and Release never destroys
    // it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDirect3D(IDirect3D9** out) override
    {
        // A COM getter returns a counted reference, which the caller is to release.
        direct3d.AddRef();
        *out = &direct3d;
        return S_OK;
    }
    HRESULT GetDeviceCaps(D3DCAPS9* out) override
    {
        *out = caps;
        return S_OK;
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override
    {
        *parameters = D3DDEVICE_CREATION_PARAMETERS{};
        parameters->DeviceType = D3DDEVTYPE_HAL;
        return S_OK;
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void**) override;
};
