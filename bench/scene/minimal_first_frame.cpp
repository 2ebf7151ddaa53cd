// The least a program can do to show a first frame: an SDL2 window with an OpenGL 3.3
// core context, one frame of 128 coloured bands (enough colours for the start-up
// script to tell it from a blank window), then the same frame again until it is
// closed or sent SIGTERM. time_tessaly_first_frame.sh times it beside the viewer.
#include <SDL.h>
#include <SDL_opengl.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void Stop(int) { stopRequested = 1; }

void DrawBands(int width, int height)
{
    constexpr int kBands = 128;
    glEnable(GL_SCISSOR_TEST);
    for (int band = 0; band < kBands; ++band) {
        const int x0 = width * band / kBands, x1 = width * (band + 1) / kBands;
        glScissor(x0, 0, x1 - x0, height);
        glClearColor(band / float(kBands), 0.5f, 1.0f - band / float(kBands), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

int main(int, char**)
{
    std::signal(SIGTERM, Stop);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const int width = 640, height = 480;
    SDL_Window* window = SDL_CreateWindow("Minimal first frame", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr)
        return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
        return 1;
    while (!stopRequested) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                stopRequested = 1;
        DrawBands(width, height);
        SDL_GL_SwapWindow(window);
        SDL_Delay(15);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
