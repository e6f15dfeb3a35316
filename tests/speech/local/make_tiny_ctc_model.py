"""Writes a tiny CTC model for the whole-file recogniser of sherpa-onnx, and its tokens.

The model ignores the sound: every frame's log-probabilities favour the token "YES", so a
greedy CTC decode of any input gives "YES". It exists to run the real recogniser end to
end without a real model. Usage: make_tiny_ctc_model.py OUTPUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURE_DIM = 23
TOKENS = ["<eps>", "YES", "NO"]


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    weights = numpy_helper.from_array(np.zeros((FEATURE_DIM, len(TOKENS)), dtype=np.float32), "weights")
    bias = numpy_helper.from_array(np.array([-8.0, -0.01, -9.0], dtype=np.float32), "bias")
    graph = helper.make_graph(
        [
            helper.make_node("MatMul", ["features", "weights"], ["scores"]),
            helper.make_node("Add", ["scores", "bias"], ["log_probs"]),
        ],
        "tiny_ctc",
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["N", "T", FEATURE_DIM])],
        [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, ["N", "T", len(TOKENS)])],
        initializer=[weights, bias],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in {"model_type": "tdnn", "vocab_size": str(len(TOKENS))}.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = value
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out_dir, "model.onnx"))
    with open(os.path.join(out_dir, "tokens.txt"), "w") as tokens:
        for index, token in enumerate(TOKENS):
            tokens.write(f"{token} {index}\n")


if __name__ == "__main__":
    main(sys.argv[1])
