/*
 * Provides small float matrices whose storage goes straight to GL. Element (row, column) sits at
 * row * N + column, so (2, 0) of a Matrix3 is value 6. GL reads the same storage by columns, which
 * puts translation in the last row.
 */
#pragma once

#include <array>
#include <cstddef>

// A square matrix of floats stored row by row, handed to GL untransposed.
template<size_t N>
class Matrix
{
public:
    Matrix() { setIdentity(); }
    explicit Matrix(const std::array<float, N * N>& values) : m_values(values) {}

    void setIdentity()
    {
        m_values.fill(0.0f);
        for(size_t i = 0; i < N; ++i)
            m_values[i * N + i] = 1.0f;
    }

    float& operator()(size_t row, size_t column) { return m_values[row * N + column]; }
    float operator()(size_t row, size_t column) const { return m_values[row * N + column]; }
    const float* data() const { return m_values.data(); }

    bool operator==(const Matrix& other) const { return m_values == other.m_values; }

private:
    std::array<float, N * N> m_values;
};

using Matrix3 = Matrix<3>;
using Matrix4 = Matrix<4>;
