-- Output is checked by the test registration.
print(12.5, L"w\xe9\x263a", nil, true)
