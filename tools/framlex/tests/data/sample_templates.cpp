/*
 * Adds 1, 2 and 3 to total through a lambda that also reaches Box::operator+= by way of
 * std::invoke and the touch template.
 */
#include <functional>
#include <vector>

struct Box {
    int value = 0;
    Box& operator+=(int step)
    {
        value += step;
        return *this;
    }
};

template <typename T> void touch(T* item)
{
    Box box;
    box += *item;
}

int main()
{
    std::vector<int> values { 1, 2, 3 };
    int total = 0;
    auto add = [&total](int v) { total += v; std::invoke(&touch<int>, &total); };
    for (int v : values)
        add(v);
    return total;
}
