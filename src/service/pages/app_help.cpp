/*
 * Holds the Dutch help text as one fixed piece of HTML and hands it out as a view, without
 * building or copying anything. The text is a row of panels with h3 headings and no page frame, so
 * it belongs inside a section that brings its own h2.
 */
#include "service/pages/app_page.h"

namespace mirla::service {
namespace {

// The raw string ends only at the delimiter )html", so quotes and line breaks can stand in the
// text unescaped. Nothing is filled in at run time: the key names, the count of 200
// transcriptions, the file paths and the command-line options are plain words here, and a change
// to the behaviour they describe has to be made in this text by hand. The links to #woorden need
// an element with that id on the same page, such as the section that words_section writes.
constexpr std::string_view HELP = R"html(<div class="panel">
<h3>Dicteren</h3>
<p>Zet de cursor in een tekstveld, houd de opnametoets ingedrukt (standaard <kbd>Ctrl</kbd>+<kbd>Shift</kbd>),
spreek en laat los. Het pilletje onderin toont dat Mirla luistert; na het loslaten gaat de opname naar de
Mirla-dienst en verschijnt de tekst op de plek van de cursor, geplakt via het klembord of getypt.</p>
</div>
<div class="panel">
<h3>Opnametoets en taal</h3>
<p>Klik op het pilletje of op het pictogram in het systeemvak om het menu te openen. Onder <strong>Talen</strong>
kies je de taal waarin je spreekt, onder <strong>Opnametoets</strong> de toetsencombinatie die je ingedrukt
houdt. De keuze geldt meteen.</p>
</div>
<div class="panel">
<h3>Microfoon testen</h3>
<p>Kies in het menu onder <strong>Microfoon</strong> het apparaat en start de microfoontest: Mirla laat zien
of er geluid binnenkomt. Hoort Mirla niets, kies dan een ander apparaat of controleer de geluidsinstellingen
van je computer.</p>
</div>
<div class="panel">
<h3>Geschiedenis en verbeteringen</h3>
<p>De laatste 200 transcripties staan in de transcriptiegeschiedenis in het menu; daar kun je een tekst
opnieuw plakken. Verbeter je een woord in de geschiedenis, dan onthoudt Mirla de verbetering in je
woordenlijst en schrijft het woord de volgende keer goed. Onder <a href="#woorden">Woorden</a> zie en wijzig
je die lijst.</p>
</div>
<div class="panel">
<h3>Leren van je verbeteringen</h3>
<p>Met <strong>Leren van mijn verbeteringen</strong> aan leest Mirla kort na het plakken het tekstveld terug.
Verbeterde je daarin één woord of een paar woorden op één plek, dan stuurt Mirla alleen die twee vormen (wat
er stond en wat jij ervan maakte) naar de dienst; de rest van de tekst wordt verder niet bewaard. De dienst
stelt je daarna onder <a href="#woorden">Woorden</a> de vraag of Mirla het moet onthouden.</p>
</div>
<div class="panel">
<h3>Een Whisper-server gebruiken</h3>
<p>Zonder verdere instelling herkent de dienst Engels met de ingebouwde herkenner. Voor andere talen en
betere herkenning start je de dienst met het adres van een OpenAI-compatibele transcriptieserver, zoals
whisper.cpp of faster-whisper op je eigen computer:</p>
<p><code>mirla-service --whisper-url http://127.0.0.1:8080</code></p>
<p>Vraagt die server een sleutel, geef die dan mee met <code>--whisper-key</code>.</p>
</div>
<div class="panel">
<h3>Waar je bestanden staan</h3>
<ul>
<li><code>~/.dictation.json</code>: de instellingen van Mirla.</li>
<li><code>~/.dictation-history.jsonl</code>: de transcriptiegeschiedenis.</li>
<li><code>~/dictation.log</code>: het logboek, als Mirla zonder terminal is gestart.</li>
<li><code>~/.local/share/mirla-service/</code>: de database van de dienst met je account en woordenlijst
(of de PostgreSQL-database die met <code>--database</code> is opgegeven).</li>
</ul>
<p>Je inloggegevens bewaart Mirla in de sleutelbos van je systeem, niet in deze bestanden.</p>
</div>
)html";

}  // namespace

// The view points at a literal that lives as long as the program, so a caller may keep it.
std::string_view app_help_html() { return HELP; }

}  // namespace mirla::service
