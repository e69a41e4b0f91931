<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
  <context>
    <name>KaCommand</name>
    <message>
      <source>The command line names no program.</source>
      <translation>Die Befehlszeile nennt kein Programm.</translation>
    </message>
  </context>
  <context>
    <name>KaDialogAbout</name>
    <message>
      <source>About</source>
      <translation>Über</translation>
    </message>
    <message>
      <source>License</source>
      <translation>Lizenz</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Tolvane&lt;/h3&gt;&lt;p&gt;Viewer and analyser for the raw data of the pulse-Doppler monitoring radar.&lt;/p&gt;&lt;p&gt;This program is licensed to the operator of the radar installation it was delivered with. It may be installed and used on the computers of that installation and for the analysis of data recorded by it.&lt;/p&gt;&lt;p&gt;Copying or passing the program on to third parties needs the written consent of the supplier.&lt;/p&gt;&lt;p&gt;The program uses the Qt toolkit (LGPL 3), the Qwt library (Qwt License 1.0), Eigen (MPL 2), libarchive (BSD), zlib (zlib License) and libxlsxwriter (BSD).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Tolvane&lt;/h3&gt;&lt;p&gt;Betrachter und Auswertung der Rohdaten des Puls-Doppler-Überwachungsradars.&lt;/p&gt;&lt;p&gt;Dieses Programm ist für den Betreiber der Radaranlage lizenziert, mit der es geliefert wurde. Es darf auf den Rechnern dieser Anlage installiert und für die Auswertung der von ihr aufgezeichneten Daten benutzt werden.&lt;/p&gt;&lt;p&gt;Das Kopieren oder Weitergeben des Programms an Dritte bedarf der schriftlichen Zustimmung des Lieferanten.&lt;/p&gt;&lt;p&gt;Das Programm verwendet das Qt-Toolkit (LGPL 3), die Qwt-Bibliothek (Qwt License 1.0), Eigen (MPL 2), libarchive (BSD), zlib (zlib-Lizenz) und libxlsxwriter (BSD).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>General Terms</source>
      <translation>Allgemeine Bedingungen</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;General Terms&lt;/h3&gt;&lt;p&gt;The alarms shown by this program are an aid to the people in charge of the monitored area. They do not replace their judgement, the inspection on site or the official warning services.&lt;/p&gt;&lt;p&gt;Detection depends on the radar's installation, its parameters and the weather. Check the parameters after every change and test the alarm command before relying on it.&lt;/p&gt;&lt;p&gt;The supplier is not liable for damage from missed or false alarms, except where the law demands it.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Allgemeine Bedingungen&lt;/h3&gt;&lt;p&gt;Die von diesem Programm angezeigten Alarme sind eine Hilfe für die Verantwortlichen des überwachten Gebiets. Sie ersetzen weder deren Urteil noch die Kontrolle vor Ort noch die amtlichen Warndienste.&lt;/p&gt;&lt;p&gt;Die Erkennung hängt von der Aufstellung des Radars, seinen Parametern und dem Wetter ab. Prüfen Sie die Parameter nach jeder Änderung und testen Sie den Alarmbefehl, bevor Sie sich auf ihn verlassen.&lt;/p&gt;&lt;p&gt;Der Lieferant haftet nicht für Schäden durch verpasste oder falsche Alarme, soweit das Gesetz nichts anderes vorschreibt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>About (v%1)</source>
      <translation>Über (v%1)</translation>
    </message>
  </context>
  <context>
    <name>KaDialogConfigure</name>
    <message>
      <source>Options</source>
      <translation>Optionen</translation>
    </message>
    <message>
      <source>General</source>
      <translation>Allgemein</translation>
    </message>
    <message>
      <source>Language:</source>
      <translation>Sprache:</translation>
    </message>
    <message>
      <source>File</source>
      <translation>Datei</translation>
    </message>
    <message>
      <source>Parameter file list:</source>
      <translation>Liste der Parameterdateien:</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of entries in recent used parameter file list&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Einträge in der Liste zuletzt benutzter Parameterdateien&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>Color</source>
      <translation>Farbe</translation>
    </message>
    <message>
      <source>Center Plot:</source>
      <translation>Mittlere Grafik:</translation>
    </message>
    <message>
      <source>Fixed Colors</source>
      <translation>Feste Farben</translation>
    </message>
    <message>
      <source>Interpolate Colors</source>
      <translation>Farben interpolieren</translation>
    </message>
    <message>
      <source>Alarm</source>
      <translation>Alarm</translation>
    </message>
    <message>
      <source>Trigger </source>
      <translation>Auslöser </translation>
    </message>
    <message>
      <source>Script:</source>
      <translation>Skript:</translation>
    </message>
    <message>
      <source>Test</source>
      <translation>Testen</translation>
    </message>
    <message>
      <source>Record</source>
      <translation>Aufzeichnung</translation>
    </message>
    <message>
      <source>Import(rekursive) &lt;*.rrd0.gz&gt; files: </source>
      <translation>&lt;*.rrd0.gz&gt;-Dateien (rekursiv) importieren: </translation>
    </message>
    <message>
      <source>Scan/Import/Delete old files</source>
      <translation>Alte Dateien suchen/importieren/löschen</translation>
    </message>
    <message>
      <source>Record data path:</source>
      <translation>Pfad der Aufzeichnungen:</translation>
    </message>
    <message>
      <source>...</source>
      <translation>...</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Create new folder on each new record. Folder name is a UTC timestamp like &amp;lt;20180418T122315utc&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Für jede neue Aufzeichnung einen neuen Ordner anlegen. Der Ordnername ist ein UTC-Zeitstempel wie &amp;lt;20180418T122315utc&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>Create new folder on each new record:</source>
      <translation>Neuer Ordner für jede Aufzeichnung:</translation>
    </message>
    <message>
      <source>Create Subfolder</source>
      <translation>Unterordner anlegen</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Maximal minute files. 0 for unlimited.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Höchstzahl der Minutendateien. 0 für unbegrenzt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>Maximal number of minute files:</source>
      <translation>Höchstzahl der Minutendateien:</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;On recording the raw data is saved in so called minutes files. &lt;br/&gt;Each minute file is zipped. Extension is &amp;lt;*.rrd0.gz&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Beim Aufzeichnen werden die Rohdaten in sogenannten Minutendateien gespeichert. &lt;br/&gt;Jede Minutendatei ist gepackt. Die Endung ist &amp;lt;*.rrd0.gz&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Maximal number of minute files. 0 for unlimited. Delete oldest files.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Höchstzahl der Minutendateien. 0 für unbegrenzt. Älteste Dateien löschen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>Preserve disk space:</source>
      <translation>Freien Speicher erhalten:</translation>
    </message>
    <message>
      <source>%</source>
      <translation>%</translation>
    </message>
    <message>
      <source>(used now)</source>
      <translation>(jetzt belegt)</translation>
    </message>
    <message>
      <source>Currently available: %1% of %2TiB</source>
      <translation>Derzeit verfügbar: %1% von %2TiB</translation>
    </message>
    <message>
      <source>recording data path</source>
      <translation>Pfad der Aufzeichnungen</translation>
    </message>
    <message>
      <source>The command "%1" could not be started: %2</source>
      <translation>Der Befehl „%1“ konnte nicht gestartet werden: %2</translation>
    </message>
  </context>
  <context>
    <name>KaDialogOpenFile</name>
    <message>
      <source>Open Files</source>
      <translation>Dateien öffnen</translation>
    </message>
    <message>
      <source>Files to open </source>
      <translation>Zu öffnende Dateien </translation>
    </message>
    <message>
      <source>Add Files</source>
      <translation>Dateien hinzufügen</translation>
    </message>
    <message>
      <source>Remove Files</source>
      <translation>Dateien entfernen</translation>
    </message>
    <message>
      <source>Remove All</source>
      <translation>Alle entfernen</translation>
    </message>
    <message>
      <source>Move Up</source>
      <translation>Nach oben</translation>
    </message>
    <message>
      <source>Move Down</source>
      <translation>Nach unten</translation>
    </message>
    <message>
      <source>Sort Files</source>
      <translation>Dateien sortieren</translation>
    </message>
    <message>
      <source>Max Size</source>
      <translation>Höchstzahl</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to hold in memory.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, die im Speicher gehalten werden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source> frames</source>
      <translation> Frames</translation>
    </message>
    <message>
      <source>Batch Size</source>
      <translation>Schrittweite</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to advance if max size is reached.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, um die weitergegangen wird, wenn die Höchstzahl erreicht ist.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Loading from files will read &amp;quot;Max Size&amp;quot; frames at once and advance by &amp;quot;Batch Size&amp;quot; frames, when pressing &amp;lt;Space&amp;gt; .&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Beim Laden aus Dateien werden &amp;quot;Höchstzahl&amp;quot; Frames auf einmal gelesen; &amp;lt;Leertaste&amp;gt; geht um &amp;quot;Schrittweite&amp;quot; Frames weiter.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source>Radar Data Files (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)</source>
      <translation>Radardaten (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)</translation>
    </message>
  </context>
  <context>
    <name>KaDialogOpenStream</name>
    <message>
      <source>Open Stream</source>
      <translation>Datenstrom öffnen</translation>
    </message>
    <message>
      <source>Host</source>
      <translation>Rechner</translation>
    </message>
    <message>
      <source>radar ip (192.168.1.30)</source>
      <translation>Radar-IP (192.168.1.30)</translation>
    </message>
    <message>
      <source>radar ip (192.168.1.31)</source>
      <translation>Radar-IP (192.168.1.31)</translation>
    </message>
    <message>
      <source>Port</source>
      <translation>Port</translation>
    </message>
    <message>
      <source>1023</source>
      <translation>1023</translation>
    </message>
    <message>
      <source>Max Size</source>
      <translation>Höchstzahl</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to hold in memory.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, die im Speicher gehalten werden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
      <source> frames</source>
      <translation> Frames</translation>
    </message>
    <message>
      <source>Loading from a stream will read "Max Size" frames at once&lt;br /&gt; and advance by "Batch Size" frames automatically. </source>
      <translation>Beim Laden aus einem Datenstrom werden "Höchstzahl" Frames auf einmal gelesen&lt;br /&gt; und automatisch um "Schrittweite" Frames weitergegangen. </translation>
    </message>
    <message>
      <source>Batch Size</source>
      <translation>Schrittweite</translation>
    </message>
    <message>
      <source>Number of frames to advance if max size is reached.</source>
      <translation>Anzahl der Frames, um die weitergegangen wird, wenn die Höchstzahl erreicht ist.</translation>
    </message>
    <message>
      <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press &amp;lt;Space&amp;gt; to stop/continue loading.&lt;br /&gt; &amp;quot;Batch Size&amp;quot; frames will be cached.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
      <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&amp;lt;Leertaste&amp;gt; hält das Laden an oder setzt es fort.&lt;br /&gt; &amp;quot;Schrittweite&amp;quot; Frames werden zwischengespeichert.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
  </context>
  <context>
    <name>KaDialogSave</name>
    <message>
      <source>Dialog</source>
      <translation>Dialog</translation>
    </message>
  </context>
  <context>
    <name>KaMainWindow</name>
    <message>
      <source>Currently no frame available</source>
      <translation>Zurzeit ist kein Frame vorhanden</translation>
    </message>
    <message>
      <source>No process parameters found in frame</source>
      <translation>Im Frame sind keine Prozessparameter</translation>
    </message>
    <message>
      <source>Alarm command '%1' could not be started: %2</source>
      <translation>Der Alarmbefehl '%1' konnte nicht gestartet werden: %2</translation>
    </message>
    <message>
      <source>xlsx (*.xlsx)</source>
      <translation>xlsx (*.xlsx)</translation>
    </message>
    <message>
      <source>Error recording</source>
      <translation>Fehler bei der Aufzeichnung</translation>
    </message>
    <message>
      <source>Record path is not writeable!</source>
      <translation>Der Aufzeichnungspfad ist nicht beschreibbar!</translation>
    </message>
    <message>
      <source>Recording not possible! Choose a new path!</source>
      <translation>Aufzeichnung nicht möglich! Wählen Sie einen neuen Pfad!</translation>
    </message>
    <message>
      <source>Long duration of file scannning</source>
      <translation>Lange Dauer der Dateisuche</translation>
    </message>
    <message>
      <source>%1 *.rrd0.gz files found.</source>
      <translation>%1 *.rrd0.gz-Dateien gefunden.</translation>
    </message>
    <message>
      <source>Should I continue scanning and import files?</source>
      <translation>Soll ich weitersuchen und die Dateien übernehmen?</translation>
    </message>
    <message>
      <source>Found files for deleting</source>
      <translation>Dateien zum Löschen gefunden</translation>
    </message>
    <message>
      <source>%1 *.rrd0.gz files found for deleting!</source>
      <translation>%1 *.rrd0.gz-Dateien zum Löschen gefunden!</translation>
    </message>
    <message>
      <source>Delete files as necessary?
Oldest files first.
Currently available: %1% of %2TiB</source>
      <translation>Dateien nach Bedarf löschen?
Älteste Dateien zuerst.
Zurzeit frei: %1% von %2TiB</translation>
    </message>
    <message>
      <source>Disk full</source>
      <translation>Festplatte voll</translation>
    </message>
    <message>
      <source>Minimal free disk space (%3%) reached!
Continue recording?
Currently available: %1% of %2TiB</source>
      <translation>Minimaler freier Speicherplatz (%3%) erreicht!
Aufzeichnung fortsetzen?
Zurzeit frei: %1% von %2TiB</translation>
    </message>
    <message>
      <source>Export row to</source>
      <translation>Zeile exportieren nach</translation>
    </message>
    <message>
      <source>Export to %1 failed: %2</source>
      <translation>Export nach %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
      <source>Export menu</source>
      <translation>Exportmenü</translation>
    </message>
    <message>
      <source>Export plot %1 ..</source>
      <translation>Plot %1 exportieren ..</translation>
    </message>
    <message>
      <source>Save file to</source>
      <translation>Datei speichern unter</translation>
    </message>
    <message>
      <source>(m/s)</source>
      <translation>(m/s)</translation>
    </message>
    <message>
      <source>(a.u.)</source>
      <translation>(w.E.)</translation>
    </message>
    <message>
      <source>Date</source>
      <translation>Datum</translation>
    </message>
    <message>
      <source>Rangegate</source>
      <translation>Entfernungstor</translation>
    </message>
    <message>
      <source>Date (text)</source>
      <translation>Datum (Text)</translation>
    </message>
    <message>
      <source>Screen capture failed!</source>
      <translation>Bildschirmfoto fehlgeschlagen!</translation>
    </message>
    <message>
      <source>Screen capture failed! (%1)</source>
      <translation>Bildschirmfoto fehlgeschlagen! (%1)</translation>
    </message>
    <message>
      <source>Screen capture saved as %1</source>
      <translation>Bildschirmfoto gespeichert als %1</translation>
    </message>
    <message>
      <source>gz (*.rrd0.gz)</source>
      <translation>gz (*.rrd0.gz)</translation>
    </message>
    <message>
      <source>Open failed!</source>
      <translation>Öffnen fehlgeschlagen!</translation>
    </message>
    <message>
      <source>Write failed!</source>
      <translation>Schreiben fehlgeschlagen!</translation>
    </message>
    <message>
      <source>Save parameters</source>
      <translation>Parameter speichern</translation>
    </message>
    <message>
      <source>ini (*.ini)</source>
      <translation>ini (*.ini)</translation>
    </message>
    <message>
      <source>Parameters not saved: %1</source>
      <translation>Parameter nicht gespeichert: %1</translation>
    </message>
    <message>
      <source>Parameters not read: %1</source>
      <translation>Parameter nicht gelesen: %1</translation>
    </message>
    <message>
      <source>Remove path entry?</source>
      <translation>Pfadeintrag entfernen?</translation>
    </message>
    <message>
      <source>The filename</source>
      <translation>Der Dateiname</translation>
    </message>
    <message>
      <source>does not exist anymore!</source>
      <translation>existiert nicht mehr!</translation>
    </message>
    <message>
      <source>Shall I remove this entry?</source>
      <translation>Soll ich diesen Eintrag entfernen?</translation>
    </message>
    <message>
      <source>Delete all entries!</source>
      <translation>Alle Einträge löschen!</translation>
    </message>
    <message>
      <source>Do You really want to delete all entries?</source>
      <translation>Wollen Sie wirklich alle Einträge löschen?</translation>
    </message>
    <message>
      <source>Parameters not copied: %1</source>
      <translation>Parameter nicht kopiert: %1</translation>
    </message>
  </context>
</TS>