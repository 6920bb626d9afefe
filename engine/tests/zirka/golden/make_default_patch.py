#!/usr/bin/env python3
"""Writes default_patch.json: the default drum patch as the pretty writer must produce it, built
from the published default values (not from the program), key order = declaration order."""
import json
import pathlib

def osc(enabled):
    return {"enabled": enabled, "level": 1.0, "wave": "Sine", "freq": 55.0, "attack": 0.0, "decay": 30.0,
            "pwm": 0.5, "sync": 1.0, "sub_level": 0.0, "synthesis_type": "Wave", "fm_amount": 0.0,
            "fm_ratio": 1.0, "pitch_mod_mode": "Decay", "pitch_mod_amount": 0.0, "pitch_mod_rate": 0.0,
            "pitch_curve": 0.5, "pitch_hold": 0.0, "fm_decay": 100.0, "sub_bypass": False,
            "cluster_count": 6, "cluster_spread": 0.5, "cluster_ratios": "Classic808", "braids_shape": 0,
            "timbre": 0.5, "color": 0.5}

def noise(enabled):
    return {"enabled": enabled, "level": 1.0, "type_": "White", "attack": 0.0, "decay": 20.0,
            "filter_mode": "LowPass", "filter_freq": 10000.0, "filter_q": 0.707, "env_mode": "Exp",
            "stereo": False, "metal_tune": 3000.0, "metal_feedback": 80.0, "metal_damp": 30.0,
            "sample_pitch": 0.0, "sample_start": 0.0, "sample_length": 100.0, "color": 50.0,
            "wire_tune": 400.0, "wire_tension": 0.0, "wire_damping": 50.0, "wire_mix": 0.0}

mods = [["None", 0.0] for _ in range(4)]
lfo = {"wave": "Sine", "rate": 1.0, "polarity": "Bipolar", "retrig": True, "mods": mods}
env = {"attack": 0.0, "decay": 10.0, "sustain": 0.0, "release": 10.0, "mods": mods}
fx = {"distort": 0.0, "distort_algo": "ArcTan", "bit_crush": 0.0, "freq_shift": 0.0, "freq_shift_mix": 0.0,
      "ring_mod_freq": 500.0, "ring_mod_mix": 0.0, "widener_amt": 0.0, "wavefold_amt": 0.0,
      "eq_low_gain": 0.0, "eq_mid_gain": 0.0, "eq_mid_freq": 1000.0, "eq_high_gain": 0.0,
      "delay_send": 0.0, "delay_time": 200.0, "delay_feedback": 0.3, "reverb_send": 0.0,
      "reverb_size": 50.0, "reverb_decay": 50.0, "reverb_damp": 30.0, "reverb_pinch": 0.0,
      "reverb_squeeze": 30.0, "reverb_freeze": False, "phaser_rate": 1.0, "phaser_depth": 0.5,
      "phaser_feedback": 0.5, "phaser_mix": 0.0, "chorus_rate": 1.0, "chorus_depth": 0.5, "chorus_mix": 0.0}
patch = {"level": 0.8, "pan": 0.0, "mix": 0.0, "choke_group": "Off", "osc_layer_mix": 0.5,
         "noise_layer_mix": 0.5, "osc": osc(True), "osc2": osc(False), "noise": noise(True),
         "noise2": noise(False),
         "filter": {"mode": "LowPass", "model": "Standard", "freq": 20000.0, "res": 0.0, "drive": 0.0,
                    "drive_type": "Tanh", "env_amt": 0.0},
         "fx": fx, "lfo1": lfo, "lfo2": lfo, "mod_env1": env, "mod_env2": env,
         "vel_osc": 0.0, "vel_noise": 0.0, "vel_mod": 0.0, "trans_attack": 0.0, "trans_sustain": 0.0,
         "comp_thresh": 0.0, "comp_ratio": 1.0, "click_level": 0.0, "click_type": "Off",
         "click_tune": 4000.0, "click_duration": 2.0, "saturation_topology": "PreFilter",
         "feedback_amount": 0.0, "osc_ring_mod": False, "hat_mode": "Normal"}

out = pathlib.Path(__file__).with_name("default_patch.json")
out.write_text(json.dumps(patch, indent=2))
