// Ids of the executable's resources and of the menu's commands.
#pragma once

#define IDR_MAINMENU 101
#define IDI_MAINICON 102
#define IDD_DEVICESETTINGS 103

// File
#define ID_FILE_OPEN 40035
#define ID_FILE_CHANGEDEVICE 40009
#define ID_FILE_EXIT 40006
// Camera
#define ID_CAMERA_FIRSTPERSON 40036
#define ID_CAMERA_ORBIT 40037
// Render States > Fill Mode
#define ID_FILLMODE_SOLID 40013
#define ID_FILLMODE_WIREFRAME 40014
// Render States > Mip Filter: none, point, linear
#define ID_MIPFILTER_NONE 40015
#define ID_MIPFILTER_POINT 40016
#define ID_MIPFILTER_LINEAR 40017
// Render States > Filter > Minification: none, point, linear, anisotropic
#define ID_MINFILTER_NONE 40018
#define ID_MINFILTER_POINT 40019
#define ID_MINFILTER_LINEAR 40020
#define ID_MINFILTER_ANISOTROPIC 40021
// Render States > Filter > Magnification
#define ID_MAGFILTER_NONE 40022
#define ID_MAGFILTER_POINT 40023
#define ID_MAGFILTER_LINEAR 40024
#define ID_MAGFILTER_ANISOTROPIC 40025
// Render States > Filter > Set Max Anisotropy: 1, 2, 4, 8, 16, 32, 64
#define ID_MAXANISOTROPY_1 40026
#define ID_MAXANISOTROPY_2 40027
#define ID_MAXANISOTROPY_4 40028
#define ID_MAXANISOTROPY_8 40029
#define ID_MAXANISOTROPY_16 40030
#define ID_MAXANISOTROPY_32 40031
#define ID_MAXANISOTROPY_64 40032
