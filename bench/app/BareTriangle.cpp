// The start-up reference of the game's executable: the least a program does to show a first frame the
// way the game does it, an SDL window with an OpenGL 4.5 core context that draws one triangle, presents
// it and leaves. Arguments: WIDTH HEIGHT (1024 768 by default).
#include <SDL2/SDL.h>
// Has to come before the GL headers: glext.h declares glCreateShader and the other later entry
// points as plain functions only when this is defined, and nothing here loads them at run time.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Needs a current context. Returns 0 when compiling fails; a created shader's name is never 0, so
// the caller can test for it.
GLuint Compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  return compiled ? shader : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both sizes or neither: with a single argument argc is 2, and the window stays 1024 by 768.
  const int width = argc > 2 ? std::atoi(argv[1]) : 1024;
  const int height = argc > 2 ? std::atoi(argv[2]) : 768;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_triangle: %s\n", SDL_GetError());
    return 1;
  }
  // SDL reads these when it creates the window and the context, so they are set before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bare triangle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  // A failed window also leaves the context null, so one check covers both steps.
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "bare_triangle: %s\n", SDL_GetError());
    return 1;
  }
  // The corners are constants picked by gl_VertexID, 0 to 2 for the three vertices drawn, so no
  // vertex buffer is needed.
  const GLuint vertex =
      Compile(GL_VERTEX_SHADER,
              "#version 450 core\n"
              "const vec2 corners[3] = vec2[](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(0.0, 0.5));\n"
              "void main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }\n");
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER,
                                  "#version 450 core\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = vec4(1.0, 0.5, 0.2, 1.0); }\n");
  if (!vertex || !fragment) {
    std::fprintf(stderr, "bare_triangle: a shader did not compile\n");
    return 1;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // A core context refuses to draw without a bound vertex array, even one with no attributes.
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  SDL_PumpEvents();
  glViewport(0, 0, width, height);
  glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  SDL_GL_SwapWindow(window);
  // Waits until the commands given so far are complete, so the run's time includes the drawing and
  // not just its queueing.
  glFinish();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
