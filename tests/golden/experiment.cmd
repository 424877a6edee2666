tests/golden/inputs
velkor-report experiment/
