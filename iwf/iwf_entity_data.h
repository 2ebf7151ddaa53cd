// The data of the entity types the viewer understands, carried in
// IwfEntity::data (little-endian, laid out per typeId).
//
// ENTITY_LIGHT (0x0010, any author id), at least 80 bytes:
//    0  lightType u32 (0 point, 1 spot, 2 directional, 3 ignored)
//    4  diffuse 4 floats   20 specular 4 floats   36 ambient 4 floats
//   52  range float        56 falloff float       60 attenuation 3 floats
//   72  theta float (inner cone, radians)         76 phi float (outer cone)
//   position and direction come from the entity's matrix (fourth and third rows).
//
// ENTITY_SKY_BOX (0x0202, author id "ZARVO"):
//   u32 not interpreted, then six names, each u16 length + bytes (< 256 bytes),
//   one per face of the sky box.
//
// ENTITY_MODEL_REFERENCE (0x0203, author id "ZARVO"):
//   referenceKind u32 (1: load the X file named next), u32 not interpreted,
//   name u16 length + bytes (< 1024 bytes, relative to the world's folder),
//   three u32 not interpreted.
#pragma once

#include "iwf/iwf_records.h"

#include <cstdint>
#include <string>

constexpr uint16_t ENTITY_LIGHT = 0x0010;
constexpr uint16_t ENTITY_SKY_BOX = 0x0202;
constexpr uint16_t ENTITY_MODEL_REFERENCE = 0x0203;

// The author of the sky box and model reference entity types.
constexpr char ENTITY_AUTHOR_ZARVO[] = "ZARVO";
constexpr uint32_t LIGHT_DATA_SIZE = 80;
constexpr uint32_t SKY_BOX_FACE_COUNT = 6;
constexpr size_t SKY_BOX_NAME_LIMIT = 256;           // names are shorter
constexpr size_t MODEL_REFERENCE_NAME_LIMIT = 1024;  // names are shorter
constexpr uint32_t MODEL_REFERENCE_LOAD_X_FILE = 1;

struct IwfLightData {
    uint32_t lightType = 0;
    float diffuse[4] = {};
    float specular[4] = {};
    float ambient[4] = {};
    float range = 0;
    float falloff = 0;
    float attenuation[3] = {};
    float theta = 0;
    float phi = 0;
};

struct IwfSkyBoxData {
    uint32_t reserved = 0;
    std::string names[SKY_BOX_FACE_COUNT];
};

struct IwfModelReferenceData {
    uint32_t referenceKind = 0;
    uint32_t reserved = 0;
    std::string name;
    uint32_t trailing[3] = {};
};

// True when the entity's author id is exactly the 5 bytes "ZARVO".
bool IsZarvoEntity(const IwfEntity& entity);

// Each decoder answers false when the data is too short for its layout or a
// name reaches its limit; the output is then unspecified.
bool DecodeLightData(const uint8_t* data, uint32_t size, IwfLightData& light);
bool DecodeSkyBoxData(const uint8_t* data, uint32_t size, IwfSkyBoxData& skyBox);
bool DecodeModelReferenceData(const uint8_t* data, uint32_t size, IwfModelReferenceData& reference);
