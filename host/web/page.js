// page.js -- the page around the web host: loading, the picture and its overlays, input, Web Audio, caves and messages.
//
// Every flight runs in a fresh instance of the module (one compiled WebAssembly module
// shared by all), with the default data in /data and a cave of the user's in /cave,
// laid over the default data file by file. What a key, a drag, a button on the picture
// or a gamepad does is the web host's input map's business (web.cpp): the page hands
// them over as they come and does what it answers.
// ?ticks=N&shot=T runs in virtual time, as grotto --headless does, and puts the frame
// at tick T into <img id="shot"> as a PNG data URL.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const stage = $('stage');
  const context2d = screen.getContext('2d');
  const params = new URLSearchParams(location.search);
  const DATA_FILES = ['scene1.rgb', 'scene1.shd', 'scene1.ft', 'scene1.f3d', 'scene1.ct', 'scene1.c3d',
                      'little.fnt', 'gtheme01.dm'];
  const AUDIO_PERIOD = 1024;   // samples the audio device takes at a time
  const MAX_TICKS = 100000000;  // as grotto --ticks
  // What the web host answers for an input (web.cpp): -1 not the page's, 0 a key of the
  // flight, else the command to carry out.
  const NOT_THE_PAGES = -1;
  const COMMANDS = { 1: () => togglePause(), 2: () => setVolume(state.volume - 10), 3: () => setVolume(state.volume + 10),
                     4: () => setMuted(!state.muted) };

  // What the tests and a curious user can read.
  const state = {
    // firstFrameMs: page time of the first frame in the program's graphics mode;
    // audioQueued: samples waiting for the audio device (-1 before sound starts).
    stats: { framesPerSecond: 0, busyMsPerFrame: 0, audioQueued: -1, audioUnderruns: 0, firstFrameMs: null, loadMs: null },
    flights: 0,       // flights started
    runMs: null,      // how long the last flight ran, in ms of the page's clock
    running: false,
    audio: 'off',     // off (no gesture yet), on, none (no audio device)
    audioPath: null,  // 'worklet', or 'script-processor' where the browser has no AudioWorklet
    audioPeak: () => 0,
    paused: false,
    volume: 80,       // 0..100, the page's: the card's output is the program's
    muted: false,
    offline: false,   // the page and its files are kept for a visit without the network
    machineMs: () => (current ? current.module._grotto_machine_ms() : -1),
  };
  window.grotto = state;

  function message(text, isError) {
    const m = $('message');
    m.textContent = text;
    m.className = isError ? 'error' : '';
  }
  function appendConsole(text) {
    const c = $('console');
    c.textContent += text;
    c.scrollTop = c.scrollHeight;
  }
  function show(id, on) { $(id).hidden = !on; }

  // --- The picture -------------------------------------------------------------------------
  const image = context2d.createImageData(320, 400);
  // A frame scanned out; `graphics` once the program's mode is on (text shows black).
  function present(rgba, width, height, graphics) {
    if (width !== image.width || height !== image.height) return;
    image.data.set(rgba);
    context2d.putImageData(image, 0, 0);
    if (graphics && state.stats.firstFrameMs === null) state.stats.firstFrameMs = Math.round(performance.now());
  }
  let shotTaken = false;
  function shot(rgba, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const c = canvas.getContext('2d');
    const data = c.createImageData(width, height);
    data.data.set(rgba);
    c.putImageData(data, 0, 0);
    $('shot').src = canvas.toDataURL('image/png');
    shotTaken = true;
  }
  let lastStats = 0;
  function stats(busyMsPerFrame, framesShown, audioQueued, audioUnderruns) {
    const now = performance.now();
    const seconds = lastStats ? (now - lastStats) / 1000 : 1;
    lastStats = now;
    Object.assign(state.stats, { framesPerSecond: framesShown / seconds, busyMsPerFrame, audioQueued, audioUnderruns });
    $('status').textContent = `${state.stats.framesPerSecond.toFixed(0)} frames/s, ` +
      `${busyMsPerFrame.toFixed(2)} ms of main thread per frame` +
      (state.stats.firstFrameMs !== null ? `, first frame at ${state.stats.firstFrameMs} ms` : '') +
      (state.audioPath ? `, sound through ${state.audioPath === 'worklet' ? 'an AudioWorklet' : 'a ScriptProcessorNode'}` : '');
  }

  // --- Sound ---------------------------------------------------------------------------------
  // The card's samples come from the flight's module a period at a time, as the audio
  // device asks for them: an AudioWorklet asks by a message and gets them by one (a
  // ScriptProcessorNode, where there is no AudioWorklet, pulls them in its callback). The
  // volume, mute and the fade of a pause are a gain after it; the analyser before it
  // hears the card's output as the program made it.
  let audio = null;    // { context, node, analyser, gain, buffer }
  let current = null;  // { module, done }
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const FADE_S = 0.012;  // the gain's time constant: no click when it goes to or from silence

  function noAudio(why) {
    audio = null;
    state.audio = 'none';
    message(`No audio device (${why}): grotto runs silent, as a PC without a sound card.`);
  }
  // The next period of the card's sound: silence while paused or between flights.
  function pullSamples(out) {
    const m = current && current.module;
    if (state.paused || !m || !audio.buffer || audio.buffer.module !== m) {
      out.fill(0);
      return;
    }
    m._grotto_audio_pull(audio.buffer.pointer, out.length);
    out.set(m.HEAPF32.subarray(audio.buffer.pointer >> 2, (audio.buffer.pointer >> 2) + out.length));
  }
  async function makeOutputNode(ctx) {
    if (ctx.audioWorklet && typeof AudioWorkletNode === 'function') {
      try {
        await ctx.audioWorklet.addModule('audio-worklet.js');
        const node = new AudioWorkletNode(ctx, 'grotto-output', {
          numberOfInputs: 0, outputChannelCount: [1], processorOptions: { period: AUDIO_PERIOD } });
        node.port.onmessage = () => {
          const samples = new Float32Array(AUDIO_PERIOD);
          pullSamples(samples);
          node.port.postMessage(samples, [samples.buffer]);
        };
        state.audioPath = 'worklet';
        return node;
      } catch (e) {
        console.info(`grotto: no AudioWorklet (${e.message}); a ScriptProcessorNode plays the sound`);
      }
    }
    const node = ctx.createScriptProcessor(AUDIO_PERIOD, 0, 1);
    node.onaudioprocess = (e) => pullSamples(e.outputBuffer.getChannelData(0));
    state.audioPath = 'script-processor';
    return node;
  }
  // The first gesture: browsers let sound start only after one.
  let audioStarting = null;
  function startAudio() {
    if (state.audio === 'none' || audioStarting) return audioStarting;
    if (!AudioContextClass) {
      noAudio('this browser has no Web Audio');
      return null;
    }
    audioStarting = (async () => {
      try {
        const ctx = new AudioContextClass();
        audio = { context: ctx };
        const node = await makeOutputNode(ctx);
        audio.analyser = ctx.createAnalyser();
        audio.gain = ctx.createGain();
        audio.gain.gain.value = outputLevel();
        node.connect(audio.analyser);
        audio.analyser.connect(audio.gain);
        audio.gain.connect(ctx.destination);
        audio.node = node;
        await ctx.resume();
        state.audio = 'on';
        if (current) openAudio(current.module);
        state.audioPeak = () => {
          const samples = new Float32Array(audio.analyser.fftSize);
          audio.analyser.getFloatTimeDomainData(samples);
          return samples.reduce((peak, s) => Math.max(peak, Math.abs(s)), 0);
        };
      } catch (e) {
        noAudio(e.message);
      }
    })();
    return audioStarting;
  }
  function openAudio(m) {
    if (!audio || state.audio !== 'on') return;
    m._grotto_audio_open(audio.context.sampleRate, AUDIO_PERIOD);
    audio.buffer = { module: m, pointer: m._malloc(AUDIO_PERIOD * 4) };
  }
  function outputLevel() { return state.paused || state.muted ? 0 : state.volume / 100; }
  // After a pause the sound comes back once the device has played the silence it holds.
  function levelChanged(delayS = 0) {
    if (!audio || !audio.gain) return;
    const t = audio.context.currentTime + delayS;
    audio.gain.gain.cancelScheduledValues(audio.context.currentTime);
    audio.gain.gain.setTargetAtTime(outputLevel(), t, FADE_S);
  }
  function setVolume(v) {
    state.volume = Math.max(0, Math.min(100, Math.round(v)));
    $('volume').value = String(state.volume);
    if (state.volume > 0 && state.muted) setMuted(false);
    levelChanged();
  }
  function setMuted(on) {
    state.muted = on;
    $('mute').textContent = on ? 'Unmute' : 'Mute';
    $('mute').setAttribute('aria-pressed', String(on));
    levelChanged();
  }

  // --- Pause -----------------------------------------------------------------------------
  // The machine's clock stops (web.cpp), the sound fades out, the picture stays.
  let pausedByHiding = false;
  function setPaused(on, byHiding = false) {
    if (!current || !state.running || state.paused === on) return;
    state.paused = on;
    pausedByHiding = on && byHiding;
    current.module._grotto_pause(on ? 1 : 0);
    $('pause').textContent = on ? 'Go on' : 'Pause';
    show('paused', on);
    if (lastPad) lastPad.axes = [];  // the sticks are sent afresh (the flight let go of them)
    levelChanged(on ? 0 : 2 * AUDIO_PERIOD / (audio ? audio.context.sampleRate : 48000));
  }
  function togglePause() { setPaused(!state.paused); }

  // --- Instances and flights ---------------------------------------------------------------
  let compiled = null;  // the WebAssembly.Module
  const defaults = new Map();  // data file name -> bytes
  let loadProblem = '';        // which default data files could not be fetched
  let relaunch = null;         // flies the last cave again
  let run = null;              // { ticks, shotTick } in virtual time, else null

  async function newInstance() {
    const page = {
      present, shot, stats,
      console: appendConsole,
      yield: (untilAnimationFrame, wakeUp) => {
        if (untilAnimationFrame) requestAnimationFrame(() => wakeUp());
        else setTimeout(wakeUp, 0);
      },
    };
    const m = await GrottoModule({
      grottoPage: page,
      print: (t) => appendConsole(t + '\n'),
      printErr: (t) => appendConsole(t + '\n'),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance));
        return {};
      },
    });
    m.FS.mkdir('/data');
    for (const [name, bytes] of defaults) m.FS.writeFile('/data/' + name, bytes);
    return m;
  }

  // Stops the flight running (if any) and flies in `dir` of instance `m`.
  async function fly(m, dir) {
    if (current) {
      current.module._grotto_stop();
      await current.done;
    }
    $('console').textContent = '';
    show('ended', false);
    show('paused', false);
    state.paused = false;
    $('pause').textContent = 'Pause';
    const flight = { module: m };
    current = flight;
    state.flights += 1;
    state.running = true;
    shotTaken = false;
    const started = performance.now();
    // grotto_run runs here until the program first waits, and the flight is set up by then.
    flight.done = m.ccall('grotto_run', 'number', ['string', 'string', 'number', 'number', 'number'],
                          [dir, '/data', run ? run.ticks : -1, run ? run.shotTick : -1, state.audio === 'none' ? 0 : 1],
                          { async: true })
      .then((status) => {
        if (current !== flight) return status;
        state.running = false;
        state.paused = false;
        show('paused', false);
        state.runMs = Math.round(performance.now() - started);
        if (status < 0) return status;
        state.exitStatus = status;
        const ended = `The flight has ended (exit status ${status}).`;
        message(loadProblem && status !== 0 ? `${loadProblem}\n${ended}` : ended, status !== 0);
        if (run && run.shotTick >= 0 && !shotTaken) {
          message(`The run ended before tick ${run.shotTick}: there is no frame of it to show.`, true);
        }
        if (!run) show('ended', true);
        return status;
      }, (e) => {
        if (current === flight) state.running = false;
        message(`The program stopped: ${e}`, true);
      });
    openAudio(m);
  }

  // Runs a tool in a fresh instance; flies there if it made the cave, else shows its message
  // and the flight going on keeps going.
  async function flyNewCave(runTool) {
    const m = await newInstance();
    const status = runTool(m);
    if (status !== 0) {
      message(m.UTF8ToString(m._grotto_tool_messages()).trim() || `the tool failed (status ${status})`, true);
      return false;
    }
    message('');
    await fly(m, '/cave');
    return true;
  }

  async function flyDefault() {
    relaunch = flyDefault;
    await fly(await newInstance(), '/data');
    return true;
  }

  function makeCave(seed) {
    const launch = () => flyNewCave((m) => m.ccall('grotto_make_cave', 'number', ['number', 'string'], [seed, '/cave']));
    relaunch = launch;
    return launch();
  }

  // PNG colour type from the header (0 and 4 are grey), or -1 when it is not a PNG.
  function pngColourType(bytes) {
    const signature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
    if (bytes.length < 26 || signature.some((b, i) => bytes[i] !== b)) return -1;
    return bytes[25];
  }

  // The file boxes show the files a cave came from, however they came.
  function showFiles(height, colour) {
    for (const [id, file] of [['height-file', height], ['colour-file', colour]]) {
      const box = $(id);
      if (box.files.length === 1 && box.files[0] === file) continue;
      const transfer = new DataTransfer();
      transfer.items.add(file);
      box.files = transfer.files;
    }
  }

  // A height map and a colour map, in either order: the grey image is the height map.
  async function importCave(files) {
    if (files.length !== 2) {
      message(`Drop two PNG files, a height map (grey) and a colour map; got ${files.length}.`, true);
      return false;
    }
    const loaded = await Promise.all(files.map(async (f) => ({ file: f, name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
    const grey = (f) => [0, 4].includes(pngColourType(f.bytes));
    if (!grey(loaded[0]) && grey(loaded[1])) loaded.reverse();
    showFiles(loaded[0].file, loaded[1].file);
    if (loaded[0].name === loaded[1].name) loaded[1].name = '2-' + loaded[1].name;
    const launch = () => flyNewCave((m) => {
      m.FS.mkdir('/upload');
      for (const f of loaded) m.FS.writeFile('/upload/' + f.name, f.bytes);
      m.FS.chdir('/upload');
      return m.ccall('grotto_import_cave', 'number', ['string', 'string', 'string'],
                     [loaded[0].name, loaded[1].name, '/cave']);
    });
    relaunch = launch;
    return launch();
  }

  // --- Input -----------------------------------------------------------------------------------
  function answer(r) {
    if (r > 0 && COMMANDS[r]) COMMANDS[r]();
    return r;
  }
  // The picture has the focus, or was touched: the keys fly and the sound may start.
  function engage() {
    show('start', false);
    startAudio();
  }

  // A key's name (KeyboardEvent.code, ASCII) as a C string in the module's memory. (ccall
  // cannot be used while the flight is running: its Asyncify sleep looks to ccall like the
  // call's own.)
  function keyName(m, code) {
    if (!m.keyName) m.keyName = m._malloc(64);
    const n = Math.min(code.length, 63);
    for (let i = 0; i < n; ++i) m.HEAPU8[m.keyName + i] = code.charCodeAt(i) & 0x7F;
    m.HEAPU8[m.keyName + n] = 0;
    return m.keyName;
  }

  // Keys reach the flight only while the picture has the focus. The browser keeps its
  // shortcuts (Ctrl, Cmd and Alt combinations), the keys the flight does not use (F5,
  // F11, F12, Tab ...), and Esc in fullscreen, which leaves it.
  function key(e, down) {
    if (!current) return;
    if (down && (e.ctrlKey || e.metaKey || e.altKey)) return;
    if (e.code === 'Escape' && document.fullscreenElement) return;
    const r = current.module._grotto_key(keyName(current.module, e.code), down ? 1 : 0, e.repeat ? 1 : 0);
    if (r === NOT_THE_PAGES) return;
    e.preventDefault();
    if (down) {
      engage();
      answer(r);
    }
  }
  function releaseKeys() {
    if (current) current.module._grotto_release_keys();
    endDrag();
  }
  screen.addEventListener('keydown', (e) => key(e, true));
  screen.addEventListener('keyup', (e) => key(e, false));
  screen.addEventListener('blur', releaseKeys);
  window.addEventListener('blur', releaseKeys);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      releaseKeys();
      setPaused(true, true);
    } else if (pausedByHiding) {
      setPaused(false);
    }
  });

  // A drag on the picture flies: how far it is from where it began, in heights of the picture.
  let drag = null;  // { id, x, y }
  function endDrag() {
    if (!drag) return;
    drag = null;
    stage.classList.remove('dragging');
    if (current) current.module._grotto_drag(0, 0);
  }
  stage.addEventListener('pointerdown', (e) => {
    if (e.target.closest('button')) return;
    engage();
    screen.focus({ preventScroll: true });
    if (drag || !current || state.paused) return;
    drag = { id: e.pointerId, x: e.clientX, y: e.clientY };
    stage.setPointerCapture(e.pointerId);
    stage.classList.add('dragging');
    e.preventDefault();
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id || !current) return;
    const height = screen.getBoundingClientRect().height;
    current.module._grotto_drag((e.clientX - drag.x) / height, (e.clientY - drag.y) / height);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    stage.addEventListener(type, (e) => { if (drag && e.pointerId === drag.id) endDrag(); });
  }

  // The rise and sink buttons on the picture of a touch screen.
  const touchScreen = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
  show('touch-buttons', touchScreen);
  [['rise', 0], ['sink', 1]].forEach(([id, number]) => {
    const button = $(id);
    const set = (down) => (e) => {
      e.preventDefault();
      if (down) engage();
      if (!current) return;
      answer(current.module._grotto_screen_button(number, down ? 1 : 0));
      button.classList.toggle('held', down);
    };
    button.addEventListener('pointerdown', set(true));
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, set(false));
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  });

  // Gamepads (the Gamepad API, read at every animation frame): the first one connected,
  // its buttons and axes handed over as they change, by their index in the standard layout.
  let lastPad = null;  // { index, buttons: [value], axes: [value] }
  function pollPads() {
    requestAnimationFrame(pollPads);
    if (!current || typeof navigator.getGamepads !== 'function') return;
    const pad = [...navigator.getGamepads()].find((p) => p && p.connected);
    if (!pad) {
      if (lastPad) current.module._grotto_pad_release();
      lastPad = null;
      return;
    }
    if (!lastPad || lastPad.index !== pad.index) lastPad = { index: pad.index, buttons: [], axes: [] };
    let moved = false;
    pad.buttons.forEach((b, i) => {
      const value = b.pressed ? Math.max(b.value, 0.5) : b.value;
      if (lastPad.buttons[i] === value) return;
      lastPad.buttons[i] = value;
      moved = moved || value > 0;
      answer(current.module._grotto_pad_button(i, b.pressed ? 1 : 0, b.value));
    });
    pad.axes.forEach((v, i) => {
      if (lastPad.axes[i] === v) return;
      lastPad.axes[i] = v;
      moved = true;
      answer(current.module._grotto_pad_axis(i, v));
    });
    if (moved) show('start', false);
  }
  window.addEventListener('gamepadconnected', (e) => message(`Gamepad: ${e.gamepad.id}`));
  window.addEventListener('gamepaddisconnected', () => message('The gamepad went away.'));

  // --- The controls --------------------------------------------------------------------------
  $('pause').addEventListener('click', togglePause);
  $('mute').addEventListener('click', () => { startAudio(); setMuted(!state.muted); });
  $('volume').addEventListener('input', () => { startAudio(); setVolume(Number($('volume').value)); });
  $('help-toggle').addEventListener('click', () => {
    const help = $('help');
    help.hidden = !help.hidden;
    $('help-toggle').setAttribute('aria-expanded', String(!help.hidden));
  });
  $('fullscreen').addEventListener('click', () => {
    (stage.requestFullscreen ? stage.requestFullscreen() : Promise.reject(new Error('not supported')))
      .then(() => screen.focus(), (e) => message(`Fullscreen: ${e.message}`, true));
  });
  $('fly-again').addEventListener('click', async () => {
    engage();
    message('');
    if (relaunch && await relaunch()) screen.focus();
  });
  $('default-cave').addEventListener('click', async () => {
    engage();
    message('');
    await flyDefault();
    screen.focus();
  });
  $('make-cave').addEventListener('click', async () => {
    engage();
    const box = $('seed');
    const text = box.value.trim();
    const seed = Number(text);
    if (text === '') {
      message(box.validity.badInput ? 'The seed is a whole number from 0 to 4294967295: that is not a number.'
                                    : 'Type a seed first: a whole number from 0 to 4294967295.', true);
      return;
    }
    if (!Number.isInteger(seed) || seed < 0 || seed > 4294967295) {
      message(`The seed is a whole number from 0 to 4294967295, not ${text}.`, true);
      return;
    }
    if (await makeCave(seed)) screen.focus();
  });
  function filesChosen() {
    const h = $('height-file').files[0], c = $('colour-file').files[0];
    if (h && c) importCave([h, c]).then((ok) => { if (ok) screen.focus(); });
  }
  $('height-file').addEventListener('change', filesChosen);
  $('colour-file').addEventListener('change', filesChosen);
  document.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dropping'); });
  document.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    engage();
    importCave([...e.dataTransfer.files]).then((ok) => { if (ok) screen.focus(); });
  });

  // --- Start ---------------------------------------------------------------------------------
  // ?ticks=N&shot=T: a run in virtual time. Null for a flight in real time; throws what is
  // wrong with the address.
  function virtualRun() {
    if (!params.has('ticks') && !params.has('shot')) return null;
    const tick = (name) => {
      if (!params.has(name)) return null;
      const text = params.get(name);
      if (!/^[0-9]+$/.test(text) || Number(text) > MAX_TICKS) {
        throw new Error(`?${name}= wants a tick from 0 to ${MAX_TICKS} in decimal digits, not '${text}'.`);
      }
      return Number(text);
    };
    const ticks = tick('ticks'), shotTick = tick('shot');
    if (ticks !== null && shotTick !== null && shotTick > ticks) {
      throw new Error(`?shot=${shotTick} comes after ?ticks=${ticks}, where the run ends: there is no frame of it to show.`);
    }
    return { ticks: ticks !== null ? ticks : Math.min(shotTick + 60, MAX_TICKS), shotTick: shotTick !== null ? shotTick : -1 };
  }

  async function loadDefaults() {
    const failed = [];
    await Promise.all(DATA_FILES.map(async (name) => {
      try {
        const response = await fetch('data/' + name);
        if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trim());
        defaults.set(name, new Uint8Array(await response.arrayBuffer()));
      } catch (e) {
        failed.push(`data/${name} (${e.message})`);
      }
    }));
    if (failed.length) {
      loadProblem = `A data file failed to load: ${failed.join(', ')}. The program says below what it misses.`;
      message(loadProblem, true);
    }
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(`${src} failed to load`));
      document.head.appendChild(s);
    });
  }

  // The page and its files, kept by a service worker for the next visit without the network.
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready)
      .then(() => { state.offline = true; }, (e) => console.info(`grotto: the page is not kept offline (${e.message})`));
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      message('This browser has no WebAssembly: grotto cannot run here.', true);
      show('start', false);
      return;
    }
    try {
      run = virtualRun();
    } catch (e) {
      message(e.message, true);
      show('start', false);
      return;
    }
    if (run) show('start', false);
    if (!run && !AudioContextClass) noAudio('this browser has no Web Audio');
    keepForOffline();
    try {
      const wasm = fetch('grotto.wasm').then((r) => {
        if (!r.ok) throw new Error(`grotto.wasm failed to load (HTTP ${r.status})`);
        return r.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
      await Promise.all([loadScript('grotto.js'), loadDefaults(), wasm.then((m) => { compiled = m; })]);
    } catch (e) {
      message(`grotto cannot start: ${e.message}`, true);
      return;
    }
    state.stats.loadMs = Math.round(performance.now());
    requestAnimationFrame(pollPads);
    await flyDefault();
  }
  start();
})();
