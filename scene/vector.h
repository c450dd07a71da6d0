#pragma once
// The vector types of the scene, the renderer and the presenters: single-precision glm.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

using vec3 = glm::vec3;
using mat4 = glm::mat4;
